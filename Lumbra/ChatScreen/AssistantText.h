#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "ChatScreen/MarkdownBlocks.h"

namespace lumbra {

// The assistant's text, also the streaming text of a turn: one selectable view per
// Markdown block, paragraphs with their inline spans and code blocks on a surface (their
// lines unwrapped, scrolling sideways).
class AssistantText : public Gtk::Box {
public:
    AssistantText();
    // Shows `text`, adding at most `newBlocks` views: a new view costs a style lookup and
    // a first layout, so a long answer arriving at once is spread over several frames.
    // False when blocks are left for another call.
    bool show(std::string_view text, std::size_t newBlocks = std::numeric_limits<std::size_t>::max());

    // Opens a link the person clicked when it is a web or mail address; anything else a
    // message may carry (files, other programs' schemes) is not opened.
    static bool opensLink(std::string_view uri);
    // A link the desktop can't open activates the action `linkFailedAction` of the
    // group `linkActions` with the link, for the view holding the text to tell of it
    // with the toast `notOpened`.
    static constexpr const char* linkActions = "link";
    static constexpr const char* linkFailedAction = "failed";
    static std::string notOpened(std::string_view uri) { return "Couldn't open " + std::string(uri); }
    // The label of one paragraph: inline Markdown as markup, links opened as above.
    static Gtk::Label* makeParagraph();
    static void showParagraph(Gtk::Label& label, std::string_view markdown);

private:
    struct Shown {
        MarkdownBlocks::Block::Kind kind;
        Gtk::Widget* view;  // what stands in the stack: the label, or the code block around it
        Gtk::Label* label;
        std::string text;  // the block's text as shown; an unchanged block is not laid out again
    };
    std::vector<Shown> shown_;
};

}  // namespace lumbra
