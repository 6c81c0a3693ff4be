/*
 * Builds chat items from plain arguments, so a transcript can be written out as a short list. One
 * small builder per kind of item moves its arguments into the matching alternative of `ChatItem`;
 * `everyRowKind` strings the builders together into one fixed transcript, and `planText` generates
 * Markdown of a chosen length. Nothing here keeps state or checks ids, so keeping them distinct
 * within a transcript is up to the caller.
 */
#pragma once

// Chat items for the scenes of the chat screen, its view tests and its benchmark.

#include <string>
#include <vector>

#include "Chat/CanvasFiles.h"
#include "Chat/ChatLog.h"

namespace lumbra::ChatFixtures {

inline ChatItem userItem(std::string id, std::string text) { return {ChatItem::User{std::move(id), std::move(text)}}; }
inline ChatItem assistantItem(std::string id, std::string text) {
    return {ChatItem::Assistant{std::move(id), std::move(text)}};
}
inline ChatItem noticeItem(std::string id, std::string text, bool isError) {
    return {ChatItem::Notice{std::move(id), std::move(text), isError}};
}
// Without a `result` the tool carries none, as for "tool-3" below, which is still running.
inline ChatItem toolItem(std::string id, std::string name, JSONValue input, ChatTool::State state,
                         std::optional<std::string> result = std::nullopt) {
    return {ChatItem::Tool{ChatTool{std::move(id), std::move(name), std::move(input), state, std::move(result)}}};
}
inline ChatItem permissionItem(std::string requestID, std::string tool, JSONValue input,
                               ChatPermission::State state = ChatPermission::State::pending,
                               std::optional<std::string> description = std::nullopt) {
    // The inner braces fill the request by position: id, tool, input, description and a last field
    // left empty. The state stands outside them, beside the request. A field added or moved in
    // either type shifts what these values land in.
    return {ChatItem::Permission{
        ChatPermission{{std::move(requestID), std::move(tool), std::move(input), std::move(description), std::nullopt}, state}}};
}

// A plan of `lines` numbered steps under a heading.
inline std::string planText(int lines) {
    // The heading counts as one of the `lines` and the loop stops before `lines`: 200 gives the
    // heading and steps 1 to 199, while 1 or less gives the heading alone.
    std::string plan = "# Checkout redesign\n";
    for (int i = 1; i < lines; ++i)
        plan += std::to_string(i) + ". Step " + std::to_string(i) + ": update the **cart** and run `make test`\n";
    return plan;
}

// One chat with every kind of row: messages with chips, Markdown with code, running,
// finished and failed tools, notices and decided cards.
inline std::vector<ChatItem> everyRowKind() {
    using O = std::initializer_list<std::pair<std::string_view, JSONValue>>;
    // The order matters to callers that pick a row by its position: the "chat-rows" scene expands
    // position 3, counted from 0, which is the failed "tool-2". Put new items at the end, or
    // adjust that scene.
    return {
        userItem("user-1", "Make the checkout button stand out — it gets lost next to <b>Cancel</b> & the total.\n\n"
                           "<picked-element name=\"button.buy\" page=\"http://localhost:3000/cart\" viewport=\"1280px\">\n"
                           "selector: main > button.buy · 120×40\n</picked-element>\n\n" +
                               CanvasFiles::designPrompt("Checkout", ".lumbra/canvas/Checkout", 2)),
        assistantItem("msg-1-1-0", "I'll look at the **cart page** first. The button lives in `src/Cart.tsx`:\n\n"
                                   "```tsx\n<Button variant=\"secondary\" onClick={buy}>\n  Buy now\n</Button>\n```\n\n"
                                   "See [the style guide](https://example.org/guide) — # headings stay as typed."),
        toolItem("tool-1", "Read", JSONValue::object(O{{"file_path", "/work/shop/src/Cart.tsx"}}), ChatTool::State::done,
                 "export function Cart() {\n  return <Button variant=\"secondary\">Buy now</Button>;\n}"),
        toolItem("tool-2", "Bash", JSONValue::object(O{{"command", "npm test -- --watch=false"}}), ChatTool::State::failed,
                 "FAIL src/Cart.test.tsx\n  ✕ renders the buy button (12 ms)"),
        toolItem("tool-3", "mcp__lumbra__browser_open", JSONValue::object(O{{"url", "http://localhost:3000/cart"}}),
                 ChatTool::State::running),
        permissionItem("perm-0", "Bash", JSONValue::object(O{{"command", "rm -rf node_modules"}}),
                       ChatPermission::State::denied, "Clean the install"),
        permissionItem("perm-q", "AskUserQuestion", JSONValue::object(O{}), ChatPermission::State::allowed),
        noticeItem("notice-1", "Claude Code restarted the session.", false),
        noticeItem("notice-2", "The turn ended with an error (error_during_execution).", true),
        userItem("user-2", "<canvas-annotations count=\"3\">\nMarks on Hero…\n</canvas-annotations>"),
        userItem("user-3", "<lumbra-library kind=\"plan\" name=\"Roadmap\" path=\"/p\">Use the plan.</lumbra-library>"),
    };
}

}  // namespace lumbra::ChatFixtures
