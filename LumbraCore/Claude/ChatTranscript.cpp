#include "Claude/ChatTranscript.h"

#include <glib.h>
#include <unicode/uchar.h>

#include "Chat/ChatOp.h"
#include "Chat/ClaudeEvent.h"
#include "Support/Characters.h"
#include "Support/JSONValue.h"
#include "Support/Paths.h"
#include "Support/UUID.h"

namespace lumbra::ChatTranscript {

namespace {

bool isLetterOrNumber(std::uint32_t c) {
    auto code = static_cast<UChar32>(c);
    return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) || u_getIntPropertyValue(code, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isTrue(const JSONValue& value) { return value.boolean().value_or(false); }

// Our own context blocks ("<lumbra-…>") are the person's words sent along with a
// message; Claude Code's other tagged lines (commands, caveats, reminders) are not.
bool isPersonsText(std::string_view text) { return !text.starts_with("<") || text.starts_with("<lumbra-"); }

}  // namespace

std::string folderName(std::string_view path) {
    std::string out;
    for (auto character : characters::split(path))
        out += isLetterOrNumber(characters::firstCodePoint(character)) ? std::string(character) : std::string("-");
    return out;
}

std::optional<std::filesystem::path> file(const std::string& sessionID, const std::filesystem::path& directory,
                                          const std::filesystem::path& home) {
    if (!UUID::isValid(sessionID)) return std::nullopt;
    std::error_code error;
    auto real = std::filesystem::canonical(directory, error);
    std::string path = error ? directory.string() : real.string();
    return home / ".claude/projects" / folderName(path) / (sessionID + ".jsonl");
}

ChatLog replay(std::string_view text, const std::string& sessionID) {
    ChatLog log;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;

        auto value = JSONValue::parse(line);
        if (!value || !value->object()) continue;
        if (isTrue((*value)["isSidechain"]) || isTrue((*value)["isMeta"])) continue;
        auto* type = (*value)["type"].stringIf();
        if (!type) continue;
        if (*type == "user") {
            if (auto* content = (*value)["message"]["content"].stringIf()) {
                if (isPersonsText(*content)) log.apply(ChatOp{ChatOp::User{*content}});
                continue;
            }
        } else if (*type != "assistant") {
            continue;
        }
        if (auto event = ClaudeEvent::parse(line)) log.apply(*event);
    }
    log.apply(ClaudeEvent{ClaudeEvent::Result{ClaudeTurnResult{false, "success", std::nullopt, std::nullopt, sessionID}}});
    return log;
}

ChatLog restore(const std::string& sessionID, const std::filesystem::path& directory,
                const std::filesystem::path& home) {
    auto path = file(sessionID, directory, home);
    if (!path) return {};
    auto text = readFile(*path);
    if (!text || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) return {};
    return replay(*text, sessionID);
}

}  // namespace lumbra::ChatTranscript
