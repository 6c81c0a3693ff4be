// The chat view's and the composer's rules, without a display.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include "Chat/CanvasFiles.h"
#include "ChatScreen/ChatTitleBar.h"
#include "ChatScreen/ChatView.h"
#include "ChatScreen/Composer.h"
#include "Scenes/ChatFixtures.h"
#include "Tokens/Palette.h"

using namespace lumbra;
using namespace lumbra::ChatFixtures;

namespace {

// Makes an attachment with a fresh random id and a fixed label, so tests vary only the context,
// the one part that reaches the message text.
ComposerAttachment attachment(std::string context) {
    ComposerAttachment made;
    made.id = UUID::random();
    made.label = "button.buy";
    made.context = std::move(context);
    return made;
}

}  // namespace

// The message is built in a fixed order: typed text, then contexts in the order of their
// attachments, then the design request. Parts are joined by one blank line, and blank text adds no
// separator, so one attachment alone gives exactly its context.
TEST(ComposerRules, MessageJoinsTextContextsAndDesignRequestTrimmed) {
    auto first = attachment("<lumbra-element>\nbutton.buy\n</lumbra-element>");
    // The trailing spaces and line break are deliberate: the expected text of the two-attachment
    // row ends right after the closing tag, so the end of a message is trimmed even when an
    // attachment supplies it.
    auto second = attachment("<lumbra-plan>cart.md</lumbra-plan>  \n");
    // The row below passes only the name and the revision, so the composer has to derive the
    // folder ".lumbra/canvas/Cart" from "Cart" itself.
    auto design = CanvasFiles::designPrompt("Cart", ".lumbra/canvas/Cart", 3);
    struct Case {
        const char* name;
        std::string text;
        std::vector<ComposerAttachment> attachments;
        std::optional<Composer::Design> design;
        std::string expected;
    };
    // Trimming touches the outer ends only: "one\n\n\ntwo" keeps its inner breaks. The last row
    // needs trimming by Unicode character, as each of its spaces takes several bytes in UTF-8 and
    // a check for ASCII blanks would leave them.
    const Case cases[] = {
        {"blanks around a phrase", "  \t fix the total \n", {}, {}, "fix the total"},
        {"inner blank lines kept", "one\n\n\ntwo", {}, {}, "one\n\n\ntwo"},
        {"empty text, one attachment", "", {first}, {}, first.context},
        {"text and two attachments", "look", {first, second}, {},
         "look\n\n" + first.context + "\n\n<lumbra-plan>cart.md</lumbra-plan>"},
        {"design request last", "a cart page", {first}, Composer::Design{"Cart", 3},
         "a cart page\n\n" + first.context + "\n\n" + design},
        {"Unicode spaces trimmed", "\u00a0\u2003hello\u3000", {}, {}, "hello"},
    };
    for (const auto& c : cases) EXPECT_EQ(Composer::message(c.text, c.attachments, c.design), c.expected) << c.name;
}

// Blankness has to mean the same here as in the trimming done by message(), no-break space
// included. If the two disagreed, a message could go out empty.
TEST(ComposerRules, OnlyTextThatIsNotBlankOrAnAttachmentCanBeSent) {
    EXPECT_FALSE(Composer::canSend("", {}));
    EXPECT_FALSE(Composer::canSend(" \n\t\u00a0\n", {}));
    EXPECT_TRUE(Composer::canSend(" x ", {}));
    EXPECT_TRUE(Composer::canSend("", {attachment("ctx")}));
    EXPECT_TRUE(Composer::canSend("\n\n", {attachment("ctx")}));
}

// The decision depends on its four arguments alone, so no key event or widget is needed. A pass
// leaves the key to the text field, which is how Shift+Return becomes a line break.
TEST(ComposerRules, KeyDecisions) {
    using K = Composer::KeyAction;
    using M = Gdk::ModifierType;
    const M none{};
    struct Case {
        const char* name;
        guint key;
        M modifiers;
        bool repeat;
        bool working;
        K expected;
    };
    // For Return, Shift is decided first: it outranks Control, and also the repeat flag, so a held
    // Shift+Return keeps adding lines while a held plain Return is ignored after its first send.
    // Whether a turn is working changes the result for Escape, not for Return.
    const Case cases[] = {
        {"Return sends", GDK_KEY_Return, none, false, false, K::send},
        {"keypad Enter sends", GDK_KEY_KP_Enter, none, false, false, K::send},
        {"Return sends while working", GDK_KEY_Return, none, false, true, K::send},
        {"Shift+Return is a new line", GDK_KEY_Return, M::SHIFT_MASK, false, false, K::pass},
        {"Shift+Ctrl+Return is a new line", GDK_KEY_Return, M::SHIFT_MASK | M::CONTROL_MASK, false, false, K::pass},
        {"Ctrl+Return sends", GDK_KEY_Return, M::CONTROL_MASK, false, false, K::send},
        {"Alt+Return sends", GDK_KEY_Return, M::ALT_MASK, false, false, K::send},
        {"Super+Return sends", GDK_KEY_Return, M::SUPER_MASK, false, false, K::send},
        {"Caps Lock is no modifier", GDK_KEY_Return, M::LOCK_MASK, false, false, K::send},
        {"a held Return's repeat does nothing", GDK_KEY_Return, none, true, false, K::ignore},
        {"a held Shift+Return repeats new lines", GDK_KEY_Return, M::SHIFT_MASK, true, false, K::pass},
        {"Escape stops a working turn", GDK_KEY_Escape, none, false, true, K::stop},
        {"Escape with Num Lock on", GDK_KEY_Escape, M::LOCK_MASK, false, true, K::stop},
        {"Escape while idle", GDK_KEY_Escape, none, false, false, K::pass},
        {"Shift+Escape is no stop", GDK_KEY_Escape, M::SHIFT_MASK, false, true, K::pass},
        {"typing", GDK_KEY_a, none, false, true, K::pass},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Composer::keyAction(c.key, c.modifiers, c.repeat, c.working), c.expected) << c.name;
}

TEST(ComposerRules, Texts) {
    EXPECT_EQ(Composer::placeholder(false), "Ask Claude\u2026");
    EXPECT_EQ(Composer::placeholder(true), "Reply, or ask for a change\u2026");
    // The canvas name is passed in both states but shows only while designing.
    EXPECT_EQ(Composer::canvasTitle(false, "Cart"), "Canvas");
    EXPECT_EQ(Composer::canvasTitle(true, "Cart"), "Design on Cart");
    EXPECT_EQ(Composer::canvasHelp(12), "Design on this canvas: Claude draws each idea as a board, revision 12");
}

// Streaming text that isn't empty wins over everything else, even a pending request or a chat not
// marked working. After that a pending request hides the working tail, and only then does the
// working flag count.
TEST(ChatViewRules, WhatEndsTheTranscript) {
    using T = ChatView::Tail;
    // Without a state argument the request is pending. The allowed one below differs in its state,
    // which shows that an answered request no longer holds back the working tail.
    auto pending = permissionItem("perm-1", "Bash", JSONValue::object({{"command", "ls"}}));
    auto allowed = permissionItem("perm-0", "Bash", JSONValue::object({{"command", "ls"}}), ChatPermission::State::allowed);
    auto said = userItem("user-1", "hi");
    struct Case {
        const char* name;
        ChatLog log;
        bool working;
        T expected;
    };
    // For example, a pending request with no text gives none though the chat is working, and the
    // same log with "Hel" gives streaming.
    const Case cases[] = {
        {"an empty idle chat", ChatLog(), false, T::none},
        {"working, nothing streamed", ChatLog({said}, std::nullopt, 1), true, T::working},
        {"working with an answered request", ChatLog({said, allowed}, std::nullopt, 1), true, T::working},
        {"working and asking", ChatLog({said, pending}, std::nullopt, 1), true, T::none},
        {"empty streaming text counts as none", ChatLog({said}, std::string(), 1), true, T::working},
        {"streaming while working", ChatLog({said}, std::string("Hel"), 1), true, T::streaming},
        {"streaming though not marked working", ChatLog({said}, std::string("Hel"), 1), false, T::streaming},
        {"streaming beside a pending request", ChatLog({said, pending}, std::string("Hel"), 1), true, T::streaming},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatView::tail(c.log, c.working), c.expected) << c.name;
}

TEST(ChatViewRules, StatusLabels) {
    EXPECT_FALSE(ChatTitleBar::statusLabel(ChatStatus::idle));
    auto working = ChatTitleBar::statusLabel(ChatStatus::working);
    // An assertion, not an expectation: the test must stop here, since the next lines dereference
    // the optional.
    ASSERT_TRUE(working);
    EXPECT_EQ(working->title, "Working");
    // The names are C strings, so they are compared by their characters; EXPECT_EQ would compare
    // pointers.
    EXPECT_STREQ(working->color.name, Palette::blueText.name);
    auto asking = ChatTitleBar::statusLabel(ChatStatus::asking);
    ASSERT_TRUE(asking);
    EXPECT_EQ(asking->title, "Asking");
    EXPECT_STREQ(asking->color.name, Palette::amberText.name);
}
