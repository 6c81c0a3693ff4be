#pragma once

// The design system's buttons, drawn without GTK's button chrome: the look is all glass
// and text. PrimaryButton is a wide amber button for a main action that can show its
// action is under way; SecondaryButton an equally wide one in any tone. Both stretch
// across the width offered and are at least 52 points high. Clicking runs the action;
// an insensitive button takes no click, and neither disables itself.

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "Components/GlassTone.h"
#include "Components/LayerGlyphView.h"

namespace lumbra {

class PrimaryButton : public Gtk::Button {
public:
    // What the button shows in a state.
    struct Look {
        bool spinner;
        DynamicColor text;  // of the title, or the spinner's tint
        GlassTone tone;
        bool interactive;
        friend bool operator==(const Look& a, const Look& b) {
            return a.spinner == b.spinner && std::string(a.text.name) == b.text.name && a.tone == b.tone &&
                   a.interactive == b.interactive;
        }
    };
    static Look look(bool enabled, bool busy, GlassTone unlit);

    PrimaryButton(const std::string& title, bool busy, GlassTone unlit, std::function<void()> action);

    bool busy() const { return busy_; }
    void setBusy(bool busy);

private:
    void update();

    bool busy_;
    GlassTone unlit_;
    std::string textClass_;
    Gtk::Box content_;
    Gtk::Label title_;
    SpinningArc spinner_;
};

class SecondaryButton : public Gtk::Button {
public:
    SecondaryButton(const std::string& title, GlassTone tone, std::function<void()> action);

private:
    void update();

    Gtk::Label title_;
};

}  // namespace lumbra
