/*
 * Maps a session id and a project directory to a JSON-lines file on disk and folds its lines into
 * a ChatLog. restore runs the whole path: find asks file for the expected place and, if nothing is
 * there, scans the sibling folders, then the text read goes through replay one line at a time. No
 * state is kept between calls, so each one looks at the environment and the disk afresh. Problems
 * end as nullopt or an empty log.
 */
#include "Claude/ChatTranscript.h"

#include <unicode/unistr.h>

#include <cstdlib>

#include "Chat/ChatOp.h"
#include "Chat/ClaudeEvent.h"
#include "Support/Characters.h"
#include "Support/JSONValue.h"
#include "Support/Paths.h"
#include "Support/UUID.h"

namespace lumbra::ChatTranscript {

namespace {

// A value that holds no boolean counts as false, so only an explicit true makes replay skip a
// line.
bool isTrue(const JSONValue& value) { return value.boolean().value_or(false); }

// Our own context blocks ("<lumbra-…>") are the person's words sent along with a
// message; Claude Code's other tagged lines (commands, caveats, reminders) are not.
bool isPersonsText(std::string_view text) { return !text.starts_with("<") || text.starts_with("<lumbra-"); }

}  // namespace

std::string folderName(std::string_view path) {
    constexpr std::size_t longest = 200;
    // What JavaScript sees of the path: UTF-16 code units, a bad byte read as U+FFFD.
    auto units = icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<std::int32_t>(path.size())));
    std::string name;
    std::uint32_t hash = 0;  // 31 × hash + unit, wrapping at 32 bits
    // Units are counted, not bytes or characters: "é" gives one dash, an emoji outside the basic
    // plane gives two. "/home/me/my.app" becomes "-home-me-my-app".
    for (std::int32_t i = 0; i < units.length(); ++i) {
        char16_t unit = units.charAt(i);
        bool keep = (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
        name += keep ? static_cast<char>(unit) : '-';
        // Every unit is hashed as it was before the replacement, also those past the cut, so long
        // paths with the same first 200 units can still get different names. "ab" hashes to 97 *
        // 31 + 98 = 3105.
        hash = hash * 31 + unit;
    }
    if (name.size() <= longest) return name;
    // The hash's magnitude as a signed 32-bit number, in base 36.
    std::int64_t magnitude = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(hash)));
    std::string digits;
    // The remainders come lowest digit first, hence the insertion at the front: 3105 gives 9, e, 2
    // and so "2e9". The loop body runs before the test so that a hash of 0 still yields "0".
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % 36]);
        magnitude /= 36;
    } while (magnitude > 0);
    return name.substr(0, longest) + "-" + digits;
}

std::filesystem::path configFolder(const std::filesystem::path& home) {
    // A variable that is set but empty counts as unset.
    if (const char* folder = std::getenv("CLAUDE_CONFIG_DIR"); folder && *folder) return folder;
    return home / ".claude";
}

std::optional<std::filesystem::path> file(const std::string& sessionID, const std::filesystem::path& directory,
                                          const std::filesystem::path& home) {
    if (!UUID::isValid(sessionID)) return std::nullopt;
    std::error_code error;
    // Symbolic links are resolved because the name is built from the real path. canonical fails
    // for a directory that no longer exists; the path is then used as given, so a deleted project
    // still gets a file name.
    auto real = std::filesystem::canonical(directory, error);
    std::string path = error ? directory.string() : real.string();
    return configFolder(home) / "projects" / folderName(path) / (sessionID + ".jsonl");
}

std::optional<std::filesystem::path> find(const std::string& sessionID, const std::filesystem::path& directory,
                                          const std::filesystem::path& home) {
    auto named = file(sessionID, directory, home);
    if (!named) return std::nullopt;
    std::error_code error;
    if (std::filesystem::is_regular_file(*named, error)) return named;
    // Two parents up from projects/<folder>/<id>.jsonl is the projects folder. If it can't be
    // opened, error is set and the loop is never entered.
    std::filesystem::directory_iterator it(named->parent_path().parent_path(), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        auto candidate = it->path() / named->filename();
        // Kept apart from the iterator's error, so that a candidate that can't be examined doesn't
        // end the scan.
        std::error_code kindError;
        if (std::filesystem::is_regular_file(candidate, kindError)) return candidate;
    }
    return std::nullopt;
}

ChatLog replay(std::string_view text, const std::string& sessionID) {
    ChatLog log;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // A last line without a line feed is still used; start then lands past the end of the text
        // and the loop stops.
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
            // Plain string content is settled here, either logged as the person's message or
            // dropped. Content of another shape falls through to ClaudeEvent::parse, like an
            // assistant line.
            if (auto* content = (*value)["message"]["content"].stringIf()) {
                if (isPersonsText(*content)) log.apply(ChatOp{ChatOp::User{*content}});
                continue;
            }
        } else if (*type != "assistant") {
            continue;
        }
        if (auto event = ClaudeEvent::parse(line)) log.apply(*event);
    }
    // Applied after the last line whatever the text held, so a transcript that breaks off in
    // mid-turn is closed as well.
    log.apply(ClaudeEvent{ClaudeEvent::Result{ClaudeTurnResult{false, "success", std::nullopt, std::nullopt, sessionID}}});
    return log;
}

ChatLog restore(const std::string& sessionID, const std::filesystem::path& directory,
                const std::filesystem::path& home) {
    auto path = find(sessionID, directory, home);
    if (!path) return {};
    auto text = readFile(*path);
    // One bad byte gives up the whole file, whereas a line of broken JSON costs only that line in
    // replay.
    if (!text || !characters::isUTF8(*text)) return {};
    return replay(*text, sessionID);
}

}  // namespace lumbra::ChatTranscript
