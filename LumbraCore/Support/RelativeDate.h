#pragma once

// A date said in words relative to another, in English, as a person reads it beside an
// item: "now", "5 minutes ago", "yesterday", "last week", "in 2 hours". The largest
// calendar unit of which a whole one lies between the two is named; one of a unit gives
// the named form where English has one.

#include <string>

#include "Support/Date.h"

namespace lumbra::RelativeDate {

// `date` relative to `reference`, reckoned in the calendar of `timeZone` (an Olson id
// such as "Europe/Paris"); the empty id takes the system's.
std::string text(Date date, Date reference, const std::string& timeZone = "");

}  // namespace lumbra::RelativeDate
