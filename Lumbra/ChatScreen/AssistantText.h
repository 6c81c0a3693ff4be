#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "ChatScreen/BlockReader.h"
#include "ChatScreen/CodeText.h"
#include "ChatScreen/MarkdownBlocks.h"
#include "ChatScreen/ProseText.h"
#include "ChatScreen/SightColumn.h"
#include "Tokens/Spacing.h"

namespace lumbra {

// The assistant's text, also the streaming text of a turn: one selectable view per
// Markdown block, paragraphs with their inline spans and code blocks on a surface (their
// lines unwrapped, scrolling sideways). A block is one text however long: a paragraph
// stands in a label, or in a text view once it is longer than one label lays out
// cheaply (ProseText), and a code block in a text view (CodeText). A text that grows at
// its end lays out what it adds, never the whole block again.
class AssistantText : public SightColumn {
public:
    AssistantText();
    // The room between two blocks.
    static constexpr int blockSpacing = int(Spacing::pt8);
    // Shows `text`, laying out at most about `budget` bytes in new views: a new view
    // costs a style lookup and a first layout, so a long answer arriving at once is spread
    // over several frames. A label counts its text's bytes, and at least `labelCost`.
    // False when text is left for another call. Text that continues what was shown
    // costs what it adds.
    static constexpr std::size_t labelCost = 1024;
    // What a frame lays out of an answer: sixteen short paragraphs, or 16 KB of a long
    // paragraph or of a code block.
    static constexpr std::size_t bytesPerFrame = 16 * 1024;
    bool show(std::string_view text, std::size_t budget = std::numeric_limits<std::size_t>::max());

    // A long answer in the transcript stands in rows of a part each, so the list lays out
    // only the parts near the view, and an answer that ends costs a frame no more than
    // a part does. A part is Markdown of its own: whole blocks. A block is never cut, so
    // that it stays one text: one too long for a part is a part of its own, which lays out
    // what is in sight first and the rest as the loop has time.
    struct Part {
        std::string markdown;
        friend bool operator==(const Part&, const Part&) = default;
    };
    static constexpr std::size_t partBytes = 16 * 1024;
    // The parts of `text`; none when it fits in one.
    static std::vector<Part> parts(std::string_view text);

    // Opens a link the person clicked when it is a web or mail address; anything else a
    // message may carry (files, other programs' schemes) is not opened.
    static bool opensLink(std::string_view uri);
    // Opens `uri` as above from the view `from`.
    static void openLink(Gtk::Widget& from, const std::string& uri);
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
        Gtk::Widget* view;  // what stands in the stack: the paragraph's text, or the code block around it
        Gtk::Label* label = nullptr;    // a paragraph short enough for a label
        ProseText* prose = nullptr;     // a longer one
        CodeText* code = nullptr;       // a code block's text
        std::optional<BlockReader::Range> range;  // the block, once all of it shows
    };
    std::string received_;  // the text as given, whole characters only
    BlockReader reader_;    // the text as shown: `received_` made valid
    std::size_t settled_ = 0;  // the views showing closed blocks, which never change
    std::vector<Shown> shown_;
    // The views stand in groups of `groupSize`, so a change to the last one lays out its
    // group and the groups' column, not every view of a long answer.
    static constexpr std::size_t groupSize = 64;
    std::vector<Gtk::Box*> groups_;

    void add(Shown made);
    void removeFrom(std::size_t first);
    void restart();
    // Shows the block at `range`, taking the cost of new labels and code from `budget`;
    // false when some of it is left.
    bool showBlock(Shown& shown, const BlockReader::Range& range, std::size_t& budget);
    // Puts `view` in the place of the block's view.
    void replace(Shown& shown, Gtk::Widget& view);
};

}  // namespace lumbra
