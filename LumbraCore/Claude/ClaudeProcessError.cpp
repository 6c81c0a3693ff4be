/*
 * Words the message when the error is made, so `what` can later return a pointer into a finished
 * string.
 */
#include "Claude/ClaudeProcessError.h"

namespace lumbra {

ClaudeProcessError::ClaudeProcessError(std::variant<CouldNotStart, NotRunning> value) : value_(std::move(value)) {
    if (auto* start = as<CouldNotStart>())
        message_ = "Claude couldn't start: " + start->reason;
    else
        message_ = "Claude isn't running for this chat.";
}

}  // namespace lumbra
