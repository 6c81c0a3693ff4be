#pragma once

// The glass surface of raised elements. GTK has no backdrop blur, so "real" glass is a
// translucent fill in the tone's tint (the wash fill when it has none) with the wash
// border and a soft shadow. It adapts to where it is drawn, by the first rule that
// applies:
//   1. lifted (inside a view being dragged): the tone's flat fill and border;
//   2. on frosted glass, for a plain or frosted tone: the frosted piece;
//   3. on glass: the tone's wash fill and border;
//   4. otherwise real glass, which puts its content on glass of its own tone.
// Glass is never drawn on glass. The widget carries CSS classes: "glass", "tone-<tone>",
// the look ("glass-real", "glass-wash", "glass-flat", "glass-frosted-piece"), its shape
// ("capsule", "circle" or "radius-<token>") and "interactive" for real glass that reacts
// to the pointer.

#include <optional>
#include <string>

#include <gtkmm/widget.h>

#include "Components/GlassTone.h"

namespace lumbra {

enum class GlassLook { flat, frostedPiece, wash, glass };

// Where a surface is drawn, read from the widgets around it.
struct GlassContext {
    bool isLifted = false;
    bool isOnGlass = false;
    std::optional<GlassTone> underneath;  // the tone of the real glass it sits on

    friend bool operator==(const GlassContext&, const GlassContext&) = default;
};

// A capsule, a circle or a rounded rectangle of one of the radius tokens.
struct GlassShape {
    enum class Kind { capsule, circle, rounded } kind = Kind::capsule;
    double radius = 0;

    static GlassShape capsule() { return {Kind::capsule, 0}; }
    static GlassShape circle() { return {Kind::circle, 0}; }
    static GlassShape rounded(double radius) { return {Kind::rounded, radius}; }
    std::string cssClass() const;
};

namespace GlassSurface {

// The decision table: which look a surface of `tone` takes in `context`.
GlassLook look(GlassTone tone, const GlassContext& context);

// What the widgets around `widget` say about where it is drawn.
GlassContext context(const Gtk::Widget& widget);

// Gives `widget` a glass surface; it takes its look whenever it is mapped (and again
// when something around it changes, see setLifted).
void apply(Gtk::Widget& widget, GlassTone tone, GlassShape shape, bool interactive);
void setTone(Gtk::Widget& widget, GlassTone tone);
void setInteractive(Gtk::Widget& widget, bool interactive);
// The look `widget` has now; absent for a widget without glass.
std::optional<GlassLook> currentLook(const Gtk::Widget& widget);

// Marks `widget`'s content as sitting on glass without drawing anything.
void markOnGlass(Gtk::Widget& widget);
// The look of a view being picked up: its lifted shadow, scaled by 1.03 and turned by
// -2° when `tilted`; glass inside it draws flat.
void setLifted(Gtk::Widget& widget, bool lifted, bool tilted = false);

// The style sheet of the looks, tones and shapes (written against the tokens).
std::string styleSheet();

}  // namespace GlassSurface

}  // namespace lumbra
