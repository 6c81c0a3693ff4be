/*
 * Covers both directions of a browser tool call: `command` turns the tool's name and arguments
 * into a command for the browser, and `content` turns the browser's result into the answer.
 * `refusalToOpen` judges an address separately; `command` doesn't ask it and makes an Open from
 * whatever string it is given. The names in `tools` and in `command` are written out twice and
 * must be kept the same by hand.
 */
#include "Claude/LumbraTools.h"

#include <glib.h>

#include "Support/Base64.h"
#include "Support/Characters.h"
#include "Support/FileAddress.h"
#include "Support/GLibPointer.h"
#include "Support/Paths.h"

namespace lumbra::LumbraTools {

namespace {

// With a property the schema takes one required string of that name; without one it is an object
// with no properties listed, as for browser_close.
JSONValue schema(std::string_view property = {}, std::string_view description = {}) {
    if (property.empty()) return JSONValue::object({{"type", "object"}, {"properties", JSONValue::Object{}}});
    return JSONValue::object(
        {{"type", "object"},
         {"properties", JSONValue::object({{property, JSONValue::object({{"type", "string"},
                                                                          {"description", description}})}})},
         {"required", JSONValue::array({JSONValue(property)})}});
}

// Arguments that are no object, such as null or an array, give nothing before a key is looked up.
std::optional<std::string> stringArgument(const JSONValue& arguments, std::string_view key) {
    if (!arguments.object()) return std::nullopt;
    return arguments[key].string();
}

JSONValue textItem(const std::string& text) { return JSONValue::object({{"type", "text"}, {"text", text}}); }

}  // namespace

const std::vector<Tool>& tools() {
    static const std::vector<Tool> catalogue = {
        {"browser_open",
         "Shows the browser in Lumbra's toolbox, next to the chat, and loads an address: a URL, or a port on this "
         "computer (\"3000\"). The person watches the page as you work. Answers the page's title and address once "
         "it has loaded.",
         schema("url", "A URL, or a localhost port")},
        {"browser_screenshot",
         "A picture of what the browser shows now. Use it to look at a page: its layout, colors and spacing.",
         schema()},
        {"browser_eval",
         "Runs JavaScript in the browser's page as the body of an async function and answers its return value as "
         "JSON. Use it to click (document.querySelector(\u2026).click()), type (set a field's value and dispatch "
         "'input'), and read text or elements.",
         schema("script", "The function body; use return")},
        {"browser_close", "Closes the browser tab in the toolbox when you are done with it.", schema()},
    };
    return catalogue;
}

// For "/opt/app" and "/home/my work" the args are "--mcp", "--project" and "/home/my work": the
// path is an element of its own, so its space splits nothing.
std::string config(const std::string& executable, const std::string& project) {
    return JSONValue::object(
               {{"mcpServers",
                 JSONValue::object({{server, JSONValue::object({{"command", executable},
                                                                {"args", JSONValue::array({"--mcp", "--project",
                                                                                           JSONValue(project)})}})}})}})
        .line();
}

std::optional<BrowserCommand> command(std::string_view tool, const JSONValue& arguments) {
    if (tool == "browser_open") {
        // A missing url falls through to the nothing at the end; an empty string still makes a
        // command.
        if (auto url = stringArgument(arguments, "url")) return BrowserCommand{BrowserCommand::Open{*url}};
    } else if (tool == "browser_screenshot") {
        return BrowserCommand{BrowserCommand::Screenshot{}};
    } else if (tool == "browser_eval") {
        if (auto script = stringArgument(arguments, "script")) return BrowserCommand{BrowserCommand::Eval{*script}};
    } else if (tool == "browser_close") {
        return BrowserCommand{BrowserCommand::Close{}};
    }
    return std::nullopt;
}

std::optional<std::string> refusalToOpen(std::string_view address, const std::string& project) {
    std::string trimmed(characters::trimWhitespace(address));
    auto scheme = owned(g_uri_parse_scheme(trimmed.c_str()));
    std::optional<FileAddress> file;
    if (FileAddress::isServed(trimmed)) {
        if (auto shown = FileAddress::fromServed(trimmed)) file = FileAddress::read(*shown);
    } else if (scheme && characters::lowercased(scheme.get()) == "file") {
        file = FileAddress::read(trimmed);
    } else {
        return std::nullopt;
    }
    // Read as the browser reads it, and judged by what the system opens beneath the
    // project's folder. What the browser couldn't show is told here, and the page shown
    // stays.
    auto folders = FileAddress::projectFolders(project);
    // This test comes before `findIn`, so an address outside gets the same answer whether or not
    // something is there.
    if (!file || !file->liesIn(folders)) return std::string(outsideProject);
    auto found = file->findIn(folders);
    if (found == FoundBeneath::nothing) return trimmed + " isn't there.";
    return FileAddress::whyNoPage(trimmed, found);
}

JSONValue content(const BrowserResult& result) {
    JSONValue::Array items;
    if (result.text) items.push_back(textItem(*result.text));
    if (result.image)
        items.push_back(JSONValue::object(
            {{"type", "image"}, {"data", Base64::encode(*result.image)}, {"mimeType", "image/png"}}));
    // An error is added after text or a picture already there; "Done." stands in only for a result
    // with none of the three, so the content is never empty.
    if (result.error)
        items.push_back(textItem(*result.error));
    else if (items.empty())
        items.push_back(textItem("Done."));
    return JSONValue::object({{"content", JSONValue(std::move(items))}, {"isError", result.error.has_value()}});
}

}  // namespace lumbra::LumbraTools
