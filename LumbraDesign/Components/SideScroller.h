#pragma once

// A view that scrolls its one child sideways, without bars. It can keep one widget of
// the child whole in view: whenever that widget is set again, or the view's width or the
// child's changes, the child scrolls as little as it must to show it. While the keyboard
// focus, moved there by keys, is inside the child, the part of the child holding it (the
// child's own child) is the one kept in view, unless it is wider than the view. A touchpad's or
// shifted wheel's sideways scroll moves the child in between; an upright scroll moves it
// too when the view is told to take it, and otherwise goes on to the view's parents. A
// fade in the surface colour over each cut edge shows that more lies beyond it.

#include <gtkmm/box.h>
#include <gtkmm/widget.h>

#include "Styles/WidgetClass.h"

namespace lumbra {

class SideScroller : public WidgetClass, public Gtk::Widget {
public:
    struct Options {
        // Whether an upright scroll (a plain wheel) scrolls sideways here.
        bool takesUprightScroll = false;
        // Whether the view asks for its child's whole width; otherwise it asks for none
        // and takes what it is given.
        bool asksChildWidth = true;
    };

    SideScroller(Gtk::Widget& child, Options options);
    ~SideScroller() override;

    // Keeps `widget` (inside the child) whole in view from now on; none leaves the child
    // where it is.
    void keepInView(Gtk::Widget* widget);
    // Scrolls by `delta` points, as a person's scroll does: the kept widget is let go.
    void scrollBy(double delta);
    // Scrolls as little as it must to show the child's span [start, end), as a person's
    // scroll does: the kept widget is let go.
    void showSpan(double start, double end);

    double offset() const { return offset_; }

    // The offset that shows the span [start, end) of a child `content` wide whole in a view
    // `view` wide, moving as little as possible from `offset`. A span wider than the view
    // shows its start. Always within 0 … content − view.
    static double offsetShowing(double offset, double view, double content, double start, double end);

    // Where the view cuts the child; a fade marks each cut edge.
    struct Fades {
        bool leading = false;
        bool trailing = false;
        bool operator==(const Fades&) const = default;
    };
    static Fades fades(double offset, double view, double content);
    Fades fades() const { return fades_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget& child_;
    Options options_;
    Gtk::Box leadingFade_;
    Gtk::Box trailingFade_;
    Gtk::Widget* kept_ = nullptr;
    // The child's part that holds the keyboard focus, if any: shown before the kept one.
    Gtk::Widget* focused_ = nullptr;
    GtkRoot* root_ = nullptr;
    gulong focusChanged_ = 0;
    gulong focusShown_ = 0;
    // Whether the kept widget is followed: a person's scroll lets it go until it is set
    // again or the widths change.
    bool following_ = false;
    double offset_ = 0;
    int width_ = -1;
    int content_ = 0;
    Fades fades_;

    void place(int width, int height);
    // A person's scroll, or one like it, to `offset`: the kept widget is let go.
    void scrollTo(double offset);
    void followFocus();
    void forgetRoot();
};

}  // namespace lumbra
