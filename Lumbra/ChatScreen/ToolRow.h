#pragma once

#include <string>
#include <string_view>

#include <glibmm/refptr.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "ChatScreen/BlockLabel.h"

#include "ChatScreen/TranscriptItem.h"
#include "Chat/ChatTool.h"
#include "Components/LayerGlyphView.h"

namespace lumbra {

// One tool call in the transcript: a header with the call's state and summary, which
// opens and closes the call's result under it.
class ToolRow : public Gtk::Box {
public:
    // Results are shown up to this many characters.
    static constexpr std::size_t resultLimit = 4000;
    // The result as shown: without its trailing line feeds; longer ones cut after
    // `resultLimit` user-perceived characters, followed by a line feed and "…".
    static std::string resultText(std::string_view result);

    // The call's state as assistive technology reads it: "Running", "Done", "Failed".
    static std::string stateName(ChatTool::State state);

    ToolRow();
    // Shows the tool of `item`, opened or closed as its row state says.
    void show(const Glib::RefPtr<TranscriptItem>& item);

private:
    Glib::RefPtr<TranscriptItem> item_;
    Gtk::Button header_;
    Gtk::Box headerRow_;
    SpinningArc running_;
    Gtk::Widget* done_;
    Gtk::Widget* failed_;
    Gtk::Label summary_;
    BlockLabel result_;

    void toggle();
    void showResult(const ChatTool& tool);
};

}  // namespace lumbra
