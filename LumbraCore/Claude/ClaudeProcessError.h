/*
 * Holds one of two cases, built by the two static functions, and the sentence worded from it. A
 * catcher tells the cases apart with `as`, which gives null for the case not held.
 */
#pragma once

#include <exception>
#include <string>
#include <variant>

namespace lumbra {

// Why a Claude Code child couldn't be started or written to.
class ClaudeProcessError : public std::exception {
public:
    struct CouldNotStart {
        std::string reason;
        friend bool operator==(const CouldNotStart&, const CouldNotStart&) = default;
    };
    struct NotRunning {
        friend bool operator==(const NotRunning&, const NotRunning&) = default;
    };

    static ClaudeProcessError couldNotStart(std::string reason) { return ClaudeProcessError(CouldNotStart{std::move(reason)}); }
    static ClaudeProcessError notRunning() { return ClaudeProcessError(NotRunning{}); }

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value_); }

    // The message for the person.
    const std::string& message() const { return message_; }
    // The pointer stays valid only while this error lives, so copy the text to keep it longer.
    const char* what() const noexcept override { return message_.c_str(); }

    // The message follows from the case, so comparing the cases is enough.
    friend bool operator==(const ClaudeProcessError& a, const ClaudeProcessError& b) { return a.value_ == b.value_; }

private:
    explicit ClaudeProcessError(std::variant<CouldNotStart, NotRunning> value);
    std::variant<CouldNotStart, NotRunning> value_;
    std::string message_;
};

}  // namespace lumbra
