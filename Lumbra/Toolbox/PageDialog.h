#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/BrowserResult.h"

namespace lumbra {

// A dialog a browser page's script asked for (`alert`, `confirm`, `prompt`, or the
// question before leaving a page), and the rules by which the browser handles them.
// Pages are untrusted: their text is plain text, bounded, and never holds the browser.
struct PageDialog {
    enum class Kind { alert, confirm, prompt, leave };
    Kind kind = Kind::alert;
    std::string message;
    // What a prompt's field starts with.
    std::string defaultText;
    // The address of the page that asked.
    std::optional<std::string> pageURL;

    friend bool operator==(const PageDialog&, const PageDialog&) = default;

    // The most characters of a message shown on screen, and told to the assistant.
    static constexpr std::size_t shownLimit = 1000;
    static constexpr std::size_t toldLimit = 300;
    // The dialogs a page shows since its document arrived before each further one
    // offers to stop the page's dialogs.
    static constexpr int offerAfter = 2;
    // How many dialogs answered at once a page may raise while it gives no sign of life
    // otherwise before it counts as stuck in a loop of them, and its process is ended.
    static constexpr int stuckBound = 200;
    // How many dismissed dialogs a tool's answer names.
    static constexpr std::size_t toldDialogs = 3;

    // A page's text as it is shown or told: valid UTF-8, without control characters
    // but line breaks and tabs, at most `limit` characters (an ellipsis ending a cut one).
    static std::string plainText(std::string_view text, std::size_t limit);
    // What a prompt shows in its field: its default text, plain and bounded.
    static std::string shownDefault(std::string_view defaultText) { return plainText(defaultText, shownLimit); }
    // What a prompt answers with `field` in its field: the default text whole while the
    // field shows it as it came, else the field's text.
    static std::string promptAnswer(const PageDialog& dialog, const std::string& field);
    // Whether a dialog shown after `shownBefore` others offers to stop the page's dialogs.
    static bool offersStop(int shownBefore) { return shownBefore >= offerAfter; }

    // How a dialog is handled as it comes: shown to the person, or answered at once as
    // cancelled: while the person has stopped the page's dialogs or is leaving the
    // page, and while one of the assistant's browser calls runs, which a dialog the
    // page waits on would hold up.
    enum class Handling { show, answerAtOnce };
    static Handling handling(bool stopped, bool leaving, bool toolRunning);
    // What a dialog answered at once answers: the question before leaving lets the page
    // go; any other is cancelled.
    static bool answeredAtOnceAccepts(Kind kind) { return kind == Kind::leave; }

    // The line over the message: who asks ("localhost:5173 says"), from the page's address.
    static std::string heading(const std::optional<std::string>& pageURL);
    // The buttons' texts: the one that accepts, and the one that cancels (an alert has none).
    static const char* acceptText(Kind kind);
    static std::optional<std::string> cancelText(Kind kind);
    static constexpr const char* stopText = "Stop this page's dialogs";

    // What the browser shows in place of a page ended for raising dialogs without end,
    // the page's address in the text.
    static constexpr const char* endedTitle = "This page was stopped";
    static std::string endedText(const std::string& pageURL);

    // The note a browser tool's answer gets for the `count` dialogs dismissed while it
    // ran, the first of them given; `ended` when the page kept raising them and its
    // process was ended. Empty when there is nothing to tell.
    static std::string toolNote(int count, const std::vector<PageDialog>& first, bool ended);
    // A tool's answer with that note: after its text, or its error, or as its text.
    static BrowserResult withNote(BrowserResult result, const std::string& note);
};

}  // namespace lumbra
