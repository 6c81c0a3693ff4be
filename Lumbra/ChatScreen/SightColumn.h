#pragma once

#include <functional>
#include <optional>

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

namespace lumbra {

// A column of views that draws only those in sight: the part of it that no clipping
// parent (the transcript's scrolled list, say) cuts away. A view laid out but out of
// sight costs nothing to draw, so a long answer costs a frame only what shows of it.
// After each layout it looks which views are in sight, and draws again when others are.
// Outside any clipping parent it draws them all.
class SightColumn : public Gtk::Box {
public:
    explicit SightColumn(int spacing = 0);
    ~SightColumn() override;

    // What the clipping parents leave of `widget`, in its own coordinates; none when no
    // parent clips it, or when it is not in a window with them.
    static std::optional<graphene_rect_t> sight(const Gtk::Widget& widget);
    // Keys that move `view`'s caret out of sight bring it into sight, as in any text:
    // for a view inside `owner` given only the part of its text in sight (its buffer
    // lying as `owner` does), it is the scrolled window `owner` stands in that scrolls.
    static void followCaret(Gtk::TextView& view, Gtk::Widget& owner);
    // The nearest scrolled window around `widget` that scrolls upright, if any.
    static Gtk::ScrolledWindow* scroller(Gtk::Widget& widget);
    // Lays the mapped `widget` out again in the same frame once `moved` says the part of
    // it in sight is not the part it shows: the parents scroll or move it, which lays out
    // nothing of its own accord. Disconnect it when the widget is unmapped.
    static sigc::connection relayoutInSight(Gtk::Widget& widget, std::function<bool()> moved);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;
    void on_unmap() override;

private:
    // The first and the last view in sight; both null when none is, or when nothing
    // clips the column and every view is drawn.
    struct Span {
        const Gtk::Widget* first = nullptr;
        const Gtk::Widget* last = nullptr;
        bool all = true;
        friend bool operator==(const Span&, const Span&) = default;
    };
    Span drawn_;
    sigc::connection laidOut_;

    Span inSight() const;
    // Looks again after each layout, once the column holds more than one view.
    void watch();
};

}  // namespace lumbra
