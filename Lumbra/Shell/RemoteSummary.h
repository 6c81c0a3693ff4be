#pragma once

// The sidebar footer's line about Remote Control, from the last status the agent
// reported (absent until its first report).

#include <optional>
#include <string>

#include "Remote/RemoteStatus.h"

namespace lumbra::RemoteSummary {

// "Remote Control · off" while off or unknown; once on, "Remote Control · " and the
// phones ("no iPhone yet", the one phone's name, "3 iPhones"), or "not linked" while the
// link to the relay is down.
std::string text(const std::optional<RemoteStatus>& remote);

// Whether the agent reports Remote Control on: the line is then drawn in the secondary
// text colour instead of the faint one.
bool isOn(const std::optional<RemoteStatus>& remote);

}  // namespace lumbra::RemoteSummary
