/*
 * Builds two wide glass buttons on a common setup and keeps their look in step with their state.
 * Each button's update() reads the sensitivity afresh; it runs once at the end of the constructor
 * and again whenever GTK reports changed state flags. PrimaryButton also runs it from setBusy, and
 * takes its look from a static function of plain values.
 */
#include "Components/PrimaryButton.h"

#include "Components/GlassSurface.h"
#include "Tokens/Palette.h"
#include "Tokens/Radius.h"
#include "Tokens/Size.h"
#include "Tokens/Typography.h"
#include "Styles/Accessibility.h"

namespace lumbra {

namespace {

// What both buttons share: no GTK chrome, the row-title font, the width offered, at
// least 52 points high, glass in a rounded rectangle of radius 16, the action on click.
void setUpWide(Gtk::Button& button, Gtk::Label& title, const std::string& text, GlassTone tone,
               std::function<void()> action) {
    button.add_css_class("lumbra-button");
    button.add_css_class(Typography::rowTitle.cssClass());
    button.set_hexpand(true);
    button.set_size_request(-1, static_cast<int>(Size::primaryButton));
    title.set_text(text);
    Accessibility::setLabel(button, text);
    GlassSurface::apply(button, tone, GlassShape::rounded(Radius::lg), button.is_sensitive());
    // An empty function is left unconnected, since calling one would throw std::bad_function_call.
    if (action) button.signal_clicked().connect(std::move(action));
}

// Keeps at most one class of a group on the widget: `current` remembers the one set last and
// starts empty, so the first call only adds.
void swapClass(Gtk::Widget& widget, std::string& current, const std::string& next) {
    if (current == next) return;
    if (!current.empty()) widget.remove_css_class(current);
    widget.add_css_class(next);
    current = next;
}

}  // namespace

// Busy is tested before enabled, so a button that is busy and insensitive keeps the accent tone
// and the spinner, and is merely not interactive. The unlit tone shows only when it is neither
// busy nor enabled.
PrimaryButton::Look PrimaryButton::look(bool enabled, bool busy, GlassTone unlit) {
    if (busy) return {true, Palette::onAccent, GlassTone::accent, enabled};
    if (enabled) return {false, Palette::onAccent, GlassTone::accent, true};
    return {false, Palette::textDisabled, unlit, false};
}

PrimaryButton::PrimaryButton(const std::string& title, bool busy, GlassTone unlit, std::function<void()> action)
    : busy_(busy), unlit_(unlit), spinner_(Palette::onAccent.withOpacity(0.25), Palette::onAccent, 2) {
    spinner_.set_size_request(20, 20);
    spinner_.set_halign(Gtk::Align::CENTER);
    spinner_.set_valign(Gtk::Align::CENTER);
    content_.set_halign(Gtk::Align::CENTER);
    content_.append(title_);
    content_.append(spinner_);
    set_child(content_);
    setUpWide(*this, title_, title, GlassTone::accent, std::move(action));
    // The flags also change when an ancestor is made insensitive, which is_sensitive() takes into
    // account. They change on hover and press too, so update() must bear being run often.
    signal_state_flags_changed().connect([this](Gtk::StateFlags) { update(); });
    // This has to follow setUpWide, which applies the glass whose tone and interactivity update()
    // sets.
    update();
}

void PrimaryButton::setBusy(bool busy) {
    busy_ = busy;
    update();
}

void PrimaryButton::update() {
    auto now = look(is_sensitive(), busy_, unlit_);
    // The title and the spinner share one box, and exactly one of them is visible at a time.
    title_.set_visible(!now.spinner);
    spinner_.set_visible(now.spinner);
    swapClass(*this, textClass_, std::string("fg-") + now.text.name);
    GlassSurface::setTone(*this, now.tone);
    GlassSurface::setInteractive(*this, now.interactive);
}

SecondaryButton::SecondaryButton(const std::string& title, GlassTone tone, std::function<void()> action) {
    set_child(title_);
    setUpWide(*this, title_, title, tone, std::move(action));
    signal_state_flags_changed().connect([this](Gtk::StateFlags) { update(); });
    update();
}

void SecondaryButton::update() {
    bool enabled = is_sensitive();
    // The other state's class goes first so that the two text colours never stand together;
    // removing a class that is not there does nothing.
    remove_css_class(enabled ? "fg-textDisabled" : "fg-text");
    add_css_class(enabled ? "fg-text" : "fg-textDisabled");
    GlassSurface::setInteractive(*this, enabled);
}

}  // namespace lumbra
