#pragma once

// The dot of a chat's or a project's status: nothing while idle (the 8-point square
// keeps its place), a blue dot while working, an amber dot that pulses while asking.
// The pulse's ring reaches past the square without taking room.

#include <gtkmm/widget.h>

#include "Chat/ChatStatus.h"
#include "Styles/WidgetClass.h"

namespace lumbra {

class StatusDot : public WidgetClass, public Gtk::Widget {
public:
    explicit StatusDot(ChatStatus status = ChatStatus::idle);

    ChatStatus status() const { return status_; }
    void setStatus(ChatStatus status);

    // What a screen reader says of a status beside the row's name; empty while idle.
    static const char* spoken(ChatStatus status);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    ChatStatus status_;

    void showDot(ChatStatus status);
};

}  // namespace lumbra
