/*
 * Turns the last reported status into one line of text, taking the first detail that applies in
 * the order off, not linked, no phone, one phone, several.
 */
#include "Shell/RemoteSummary.h"

namespace lumbra::RemoteSummary {

std::string text(const std::optional<RemoteStatus>& remote) {
    constexpr const char* prefix = "Remote Control \u00B7 ";
    // isOn is also false for an absent status, so remote holds a value in the lines below.
    if (!isOn(remote)) return std::string(prefix) + "off";
    std::string detail;
    if (!remote->linked)
        detail = "not linked";
    else if (remote->phones.empty())
        detail = "no iPhone yet";
    else if (remote->phones.size() == 1)
        detail = remote->phones.front().name;
    else
        detail = std::to_string(remote->phones.size()) + " iPhones";
    return prefix + detail;
}

bool isOn(const std::optional<RemoteStatus>& remote) { return remote && remote->enabled; }

}  // namespace lumbra::RemoteSummary
