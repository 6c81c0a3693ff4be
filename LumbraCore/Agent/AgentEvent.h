#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Agent/AgentRequest.h"
#include "Chat/ChatLog.h"
#include "Chat/ChatState.h"
#include "Chat/ChatStatus.h"
#include "Chat/ChatUpdate.h"
#include "Chat/LibraryEntry.h"
#include "Chat/Workspace.h"
#include "Remote/RemoteStatus.h"

namespace lumbra {

// The one message the agent's chat host sends to a client: one JSON object per line on
// the agent socket, or the payload of a phone's event frame. No event has a size
// limit: a snapshot carries the whole transcript, a file event the whole file.
struct AgentEvent {
    // The whole present state and transcript of one chat; `chatID` is the id of the
    // chat inside `state`.
    struct Snapshot {
        std::string chatID;
        ChatState state;
        ChatLog log;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    struct Update {
        std::string chatID;
        ChatUpdate update;
        friend bool operator==(const Update&, const Update&) = default;
    };
    // `chatID` always equals `chat.id`.
    struct Status {
        std::string chatID;
        ChatStatus status;
        Chat chat;
        friend bool operator==(const Status&, const Status&) = default;
    };
    // The browser call and its answer carry the same fields as the requests.
    using Browser = AgentRequest::Browser;
    using BrowserResult = AgentRequest::BrowserResult;
    struct Workspace {
        lumbra::Workspace workspace;
        friend bool operator==(const Workspace&, const Workspace&) = default;
    };
    // `path` exactly as the request gave it; no `data` when the file may not or can't
    // be read (an empty file has empty data).
    struct File {
        std::string id;
        std::string path;
        std::optional<Bytes> data;
        friend bool operator==(const File&, const File&) = default;
    };
    struct Library {
        std::vector<LibraryEntry> entries;
        friend bool operator==(const Library&, const Library&) = default;
    };
    struct Remote {
        RemoteStatus status;
        friend bool operator==(const Remote&, const Remote&) = default;
    };

    std::variant<Snapshot, Update, Status, Browser, BrowserResult, Workspace, File, Library, Remote> value;

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    // The socket line (encodeLine) of the event `update`, written without building it.
    static std::string updateLine(const std::string& chatID, const ChatUpdate& update);

    friend bool operator==(const AgentEvent&, const AgentEvent&) = default;
};

template <>
struct Codec<AgentEvent> {
    static JSONValue encode(const AgentEvent& event, const CodingStyle& style);
    static void write(JSONWriter& writer, const AgentEvent& event, const CodingStyle& style);
    static AgentEvent decode(const JSONValue& json, const CodingStyle& style);
    // Update lines carrying a stream event, straight from the text (AgentUpdateLineParser).
    static std::optional<AgentEvent> readLine(std::string_view line);
};

}  // namespace lumbra
