/*
 * Words what is said around a web page's dialogs: the heading, the buttons, and the note a tool
 * gets about dialogs that were dismissed. In the texts built here, what comes from the page goes
 * through `plainText` first, so it is valid, limited in length and without marks that reorder it.
 * `toolNote` writes the note and `withNote` adds it to a tool's result.
 */
#include "Toolbox/PageDialog.h"

#include <glib.h>

#include <memory>

#include "Support/JSONValue.h"

namespace lumbra {

namespace {

// Marks that turn the direction of the text after them: a page could make its text read
// as something else.
bool turnsDirection(gunichar c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

const char* kindName(PageDialog::Kind kind) {
    switch (kind) {
        case PageDialog::Kind::alert: return "alert";
        case PageDialog::Kind::confirm: return "confirm";
        case PageDialog::Kind::prompt: return "prompt";
        case PageDialog::Kind::leave: return "leave-page question";
    }
    return "dialog";
}

}  // namespace

std::string PageDialog::plainText(std::string_view text, std::size_t limit) {
    // The walk below steps by whole characters and needs valid UTF-8, so broken bytes are replaced
    // first, in a copy that is freed on return.
    std::unique_ptr<char, decltype(&g_free)> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())),
                                                  g_free);
    std::string out;
    std::size_t count = 0;
    for (const char* at = valid.get(); *at; at = g_utf8_next_char(at)) {
        gunichar c = g_utf8_get_char(at);
        if ((g_unichar_iscntrl(c) && c != '\n' && c != '\t') || turnsDirection(c)) continue;
        // Tested after the dropped characters and before adding, so only kept ones count and the
        // ellipsis means something was cut: with a limit of 3, "abc" stays whole and "abcd"
        // becomes "abc…".
        if (count == limit) {
            out += "\u2026";
            break;
        }
        out.append(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
        ++count;
    }
    return out;
}

// A field left as it was shown answers with the page's own default, not with the form of it that
// was shown.
std::string PageDialog::promptAnswer(const PageDialog& dialog, const std::string& field) {
    return field == shownDefault(dialog.defaultText) ? dialog.defaultText : field;
}

PageDialog::Handling PageDialog::handling(bool stopped, bool leaving, bool toolRunning) {
    return stopped || leaving || toolRunning ? Handling::answerAtOnce : Handling::show;
}

std::string PageDialog::heading(const std::optional<std::string>& pageURL) {
    constexpr const char* anonymous = "This page says";
    if (!pageURL) return anonymous;
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(pageURL->c_str(), G_URI_FLAGS_NONE, nullptr),
                                                       g_uri_unref);
    // An address that doesn't parse, or has no host, as with about:blank, falls back to the
    // anonymous heading.
    const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
    if (!host || !*host) return anonymous;
    std::string who = host;
    // The port is -1 when the address names none. Host "shop" with port 8443 gives "shop:8443
    // says".
    if (int port = g_uri_get_port(uri.get()); port > 0) who += ":" + std::to_string(port);
    return plainText(who, 80) + " says";
}

const char* PageDialog::acceptText(Kind kind) { return kind == Kind::leave ? "Leave" : "OK"; }

std::optional<std::string> PageDialog::cancelText(Kind kind) {
    switch (kind) {
        case Kind::alert: return std::nullopt;
        case Kind::leave: return "Stay";
        default: return "Cancel";
    }
}

std::string PageDialog::endedText(const std::string& pageURL) {
    return plainText(pageURL, shownLimit) + " kept opening dialogs without end, so Lumbra stopped it. Reload it or "
           "go to another address to go on.";
}

std::string PageDialog::toolNote(int count, const std::vector<PageDialog>& first, bool ended) {
    std::string note;
    if (count > 0) {
        auto told = [](const PageDialog& dialog) {
            // Written as a JSON string, the message has its quotes and line breaks escaped, so it
            // stays apart from the note's own words.
            return std::string(kindName(dialog.kind)) + " " + JSONValue(plainText(dialog.message, toldLimit)).compact();
        };
        if (count == 1 && !first.empty()) {
            note = "The page's " + told(first.front()) + " was dismissed.";
        } else {
            note = "The page's dialogs were dismissed (" + std::to_string(count) + ")";
            for (std::size_t index = 0; index < first.size() && index < toldDialogs; ++index)
                note += (index == 0 ? ": " : "; ") + told(first[index]);
            // `count` is the full number and `first` may hold fewer: five dismissed with two kept
            // ends in an ellipsis after those told.
            if (static_cast<std::size_t>(count) > std::min(first.size(), toldDialogs)) note += "; \u2026";
            note += ".";
        }
    }
    // This can stand alone when nothing was dismissed, and then needs no space before it.
    if (ended) note += std::string(note.empty() ? "" : " ") + "The page kept opening dialogs, so Lumbra ended it.";
    return note;
}

// The note joins the error if there is one, else the text; a result with neither gets it as its
// text.
BrowserResult PageDialog::withNote(BrowserResult result, const std::string& note) {
    if (note.empty()) return result;
    if (result.error)
        *result.error += "\n" + note;
    else if (result.text)
        *result.text += "\n" + note;
    else
        result.text = note;
    return result;
}

}  // namespace lumbra
