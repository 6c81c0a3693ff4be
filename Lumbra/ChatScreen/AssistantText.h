#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "ChatScreen/MarkdownBlocks.h"

namespace lumbra {

// The assistant's text, also the streaming text of a turn: one selectable view per
// Markdown block, paragraphs with their inline spans and code blocks on a surface.
class AssistantText : public Gtk::Box {
public:
    AssistantText();
    void show(std::string_view text);

    // Opens a link the person clicked when it is a web or mail address; anything else a
    // message may carry (files, other programs' schemes) is not opened.
    static bool opensLink(std::string_view uri);
    // The label of one paragraph: inline Markdown as markup, links opened as above.
    static Gtk::Label* makeParagraph();
    static void showParagraph(Gtk::Label& label, std::string_view markdown);

private:
    struct Shown {
        MarkdownBlocks::Block::Kind kind;
        Gtk::Label* label;
        std::string text;  // the block's text as shown; an unchanged block is not laid out again
    };
    std::vector<Shown> shown_;
};

}  // namespace lumbra
