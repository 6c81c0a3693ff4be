#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "Agent/BrowserCommand.h"
#include "Agent/BrowserResult.h"
#include "Chat/Chat.h"
#include "Chat/ClaudePermissionDecision.h"
#include "Chat/Project.h"
#include "Remote/RemoteCommand.h"

namespace lumbra {

// The one message a client sends to the agent's chat host: one JSON object per line on
// the agent socket, or the payload of a phone's request frame.
struct AgentRequest {
    // The most JSON values one request may hold: far beyond any real request, far below
    // what would cost the agent much memory or time. What reaches the agent from outside
    // (its socket, the relay, a phone's frames) is read within it.
    static constexpr std::size_t valueLimit = 100'000;

    // Start watching the chat; answered by a snapshot.
    struct Open {
        Project project;
        Chat chat;
        friend bool operator==(const Open&, const Open&) = default;
    };
    struct Send {
        std::string chatID;
        std::string text;
        friend bool operator==(const Send&, const Send&) = default;
    };
    struct Answer {
        std::string chatID;
        std::string requestID;
        ClaudePermissionDecision decision;
        friend bool operator==(const Answer&, const Answer&) = default;
    };
    struct Stop {
        std::string chatID;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    struct SetPlanMode {
        std::string chatID;
        bool on = false;
        friend bool operator==(const SetPlanMode&, const SetPlanMode&) = default;
    };
    struct Close {
        std::string chatID;
        friend bool operator==(const Close&, const Close&) = default;
    };
    // A browser call from the MCP server; the same fields travel on as the `browser`
    // event to the app, whose answer comes back as `browserResult` in both directions.
    struct Browser {
        std::string id;  // pairs the command with its result
        std::string project;  // the project folder's path
        BrowserCommand command;
        friend bool operator==(const Browser&, const Browser&) = default;

        JSONValue encode(const CodingStyle& style) const;
        static Browser decode(const ObjectReader& payload);
    };
    struct BrowserResult {
        std::string id;
        lumbra::BrowserResult result;
        friend bool operator==(const BrowserResult&, const BrowserResult&) = default;

        JSONValue encode(const CodingStyle& style) const;
        static BrowserResult decode(const ObjectReader& payload);
    };
    // Sent only by phones.
    struct Workspace {
        friend bool operator==(const Workspace&, const Workspace&) = default;
    };
    struct ReadFile {
        std::string id;
        std::string path;
        friend bool operator==(const ReadFile&, const ReadFile&) = default;
    };
    struct Library {
        friend bool operator==(const Library&, const Library&) = default;
    };
    struct WritePlan {
        std::string path;
        std::string text;
        friend bool operator==(const WritePlan&, const WritePlan&) = default;
    };
    struct Remote {
        RemoteCommand command;
        friend bool operator==(const Remote&, const Remote&) = default;
    };

    std::variant<Open, Send, Answer, Stop, SetPlanMode, Close, Browser, BrowserResult, Workspace, ReadFile, Library,
                 WritePlan, Remote>
        value;

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const AgentRequest&, const AgentRequest&) = default;
};

template <>
struct Codec<AgentRequest> {
    static JSONValue encode(const AgentRequest& request, const CodingStyle& style);
    static AgentRequest decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
