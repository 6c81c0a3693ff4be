/*
 * Derives a chat's status from its log and the working flag, and converts that status to and from
 * its name in JSON.
 */
#include "Chat/ChatStatus.h"

#include "Chat/ChatLog.h"

namespace lumbra {

ChatStatus ChatStatus::of(const ChatLog& log, bool isWorking) {
    if (log.hasPending()) return asking;
    return isWorking ? working : idle;
}

namespace {
// Follows the order of ChatStatus::Value: idle 0, working 1, asking 2.
constexpr std::array<std::string_view, 3> caseNames{"idle", "working", "asking"};
}  // namespace

JSONValue Codec<ChatStatus>::encode(ChatStatus status, const CodingStyle&) {
    return encodeUnitCase(status.value(), caseNames);
}

void Codec<ChatStatus>::write(JSONWriter& writer, ChatStatus status, const CodingStyle&) {
    writeUnitCase(writer, status.value(), caseNames);
}

ChatStatus Codec<ChatStatus>::decode(const JSONValue& json, const CodingStyle& style) {
    // The Value read here becomes a ChatStatus through its implicit constructor.
    return readUnitCase<ChatStatus::Value>(json, caseNames, style);
}

}  // namespace lumbra
