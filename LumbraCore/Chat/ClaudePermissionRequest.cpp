/*
 * Carries a permission request to JSON and back under fixed field names, and picks the plan out of
 * its input.
 */
#include "Chat/ClaudePermissionRequest.h"

namespace lumbra {

std::optional<std::string> ClaudePermissionRequest::plan() const {
    // The tool name alone decides: a "plan" member in another tool's input doesn't count.
    if (toolName != "ExitPlanMode") return std::nullopt;
    return input["plan"].string();
}

JSONValue Codec<ClaudePermissionRequest>::encode(const ClaudePermissionRequest& request, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("requestID", request.requestID)
        .set("toolName", request.toolName)
        .set("input", request.input)
        .set("description", request.description)
        .set("toolUseID", request.toolUseID)
        .take();
}

ClaudePermissionRequest Codec<ClaudePermissionRequest>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // The values fill the members by position, so swapping the two leading strings would still
    // compile.
    return {r.get<std::string>("requestID"), r.get<std::string>("toolName"), r.get<JSONValue>("input"),
            r.get<std::optional<std::string>>("description"), r.get<std::optional<std::string>>("toolUseID")};
}

}  // namespace lumbra
