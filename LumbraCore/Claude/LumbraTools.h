#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/BrowserCommand.h"
#include "Agent/BrowserResult.h"
#include "Support/JSONValue.h"

namespace lumbra {

// The browser tools the agent serves to Claude Code over MCP: their catalogue, the
// configuration that tells Claude Code how to start the server, and the conversions
// between MCP tool calls and answers and the app's browser commands and results.
namespace LumbraTools {

struct Tool {
    std::string name;
    std::string description;
    JSONValue schema;  // the JSON schema of the tool's arguments
};

// The server's name in the configuration.
inline constexpr std::string_view server = "lumbra";
// What Claude Code puts before a tool's name in tool calls and permission requests.
inline constexpr std::string_view prefix = "mcp__lumbra__";

// browser_open, browser_screenshot, browser_eval and browser_close, in that order.
const std::vector<Tool>& tools();

// The MCP configuration document (one compact JSON line) that starts `executable`
// with "--mcp --project PROJECT".
std::string config(const std::string& executable, const std::string& project);

// The command for a call of `tool` (the bare name, without `prefix`); nothing for a
// name outside the catalogue or arguments of another shape.
std::optional<BrowserCommand> command(std::string_view tool, const JSONValue& arguments);

// What a browser_open of a "file:" address outside the project answers.
inline constexpr std::string_view outsideProject = "Lumbra's browser opens files only from this project.";
// Why the assistant may not open `address` for `project`; nothing when it may. Anything
// but a file's address may be opened. A "file:" address, or the browser's own address of
// a file page ("lumbra-file:", taken as the file it shows), only when it lies in the
// project's folder as the system finds it (`FileAddress::liesIn`), and then not when it
// is a folder, anything else that is no regular file, or nothing at all, each told as
// what it is.
std::optional<std::string> refusalToOpen(std::string_view address, const std::string& project);

// The MCP tool answer for a result: {"content":[...],"isError":...}.
JSONValue content(const BrowserResult& result);

}  // namespace LumbraTools

}  // namespace lumbra
