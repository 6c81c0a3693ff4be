#pragma once

#include <string_view>

#include <gtkmm/box.h>

#include "ChatScreen/BlockLabel.h"

namespace lumbra {

// A notice in the transcript, or the chat's start error: an icon and selectable
// caption text, in the danger colour for errors and muted otherwise.
class NoticeRow : public Gtk::Box {
public:
    NoticeRow();
    void show(std::string_view text, bool isError);

private:
    Gtk::Widget* errorIcon_;
    Gtk::Widget* noteIcon_;
    BlockLabel text_;
};

}  // namespace lumbra
