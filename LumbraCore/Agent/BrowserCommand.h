#pragma once

#include <string>
#include <variant>

#include "Support/Coding.h"

namespace lumbra {

// One browser action the assistant asks the app to carry out.
struct BrowserCommand {
    struct Open {
        std::string url;  // a full URL or what the assistant gave, such as "3000"
        friend bool operator==(const Open&, const Open&) = default;
    };
    struct Screenshot {
        friend bool operator==(const Screenshot&, const Screenshot&) = default;
    };
    struct Eval {
        std::string script;  // the body of an asynchronous function
        friend bool operator==(const Eval&, const Eval&) = default;
    };
    struct Close {
        friend bool operator==(const Close&, const Close&) = default;
    };
    std::variant<Open, Screenshot, Eval, Close> value;

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const BrowserCommand&, const BrowserCommand&) = default;
};

template <>
struct Codec<BrowserCommand> {
    static JSONValue encode(const BrowserCommand& command, const CodingStyle& style);
    static BrowserCommand decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
