#pragma once

#include <gdk/gdk.h>

#include <optional>

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/widget.h>

namespace lumbra {

// Holds a web page in the window's Tab order. Tab and Shift+Tab from the control before
// or after give the page the keyboard (the page itself, never a helper widget WebKit
// keeps inside it); an arrow key never does. The page then goes through its own stops,
// and once it gives the keyboard up past its first or last stop, the keyboard goes on to
// the window's previous or next control, once for each key, and the window shows where
// it went, as after any Tab. The page can only give the keyboard up, in the direction of
// the Tab the person pressed in it: it never chooses where it goes, and without such a
// key it keeps it. While the keyboard is in the page and the window shows where it is, a
// ring round the page shows it: as the keyboard comes in, however it came (Tab, a button
// pressed by keys, a control that went), the window shows where it is if the app's
// last press was a key's, and not if it was the pointer's. The page stays its owner's:
// the frame lets go of it as it goes. Main loop only.
class PageFrame : public Gtk::Widget {
public:
    explicit PageFrame(Gtk::Widget& page);
    ~PageFrame() override;
    PageFrame(const PageFrame&) = delete;
    PageFrame& operator=(const PageFrame&) = delete;

    // The last plain Tab the page took: Shift+Tab or not, and whether the keyboard has
    // left with it.
    struct LastTab {
        bool backward = false;
        bool used = false;
    };
    // Whether the page lets the window move the keyboard on in `direction` while the
    // keyboard is in it, after `tab` (none: no Tab since it came in).
    static bool letsGo(GtkDirectionType direction, const std::optional<LastTab>& tab);

    // Whether the ring round the page is drawn: the page has the keyboard and the window
    // shows where the keyboard is.
    bool showsRing() const { return has_css_class("focus-shown"); }

private:
    static gboolean focus(GtkWidget* widget, GtkDirectionType direction);
    bool moveFocus(GtkDirectionType direction);
    bool pageHasFocus() const;
    void noteKey(GdkEvent* event);
    void attachToWindow();
    void detachFromWindow();
    void followFocus();
    void forgetTab();
    void letGo();

    Gtk::Widget& page_;
    // The last plain Tab or Shift+Tab the page took, held so that its address names it
    // alone, and whether the keyboard has left with it.
    GdkEvent* tab_ = nullptr;
    LastTab last_;
    Glib::RefPtr<Gtk::EventControllerKey> windowKeys_;
    // Whether the page had the keyboard when the frame last looked.
    bool hadFocus_ = false;
    GtkWidget* window_ = nullptr;
    gulong focusChanged_ = 0, focusShown_ = 0;
};

}  // namespace lumbra
