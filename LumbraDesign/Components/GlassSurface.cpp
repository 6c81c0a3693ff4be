/*
 * Keeps a glass record and two flags as object data on GTK widgets and translates them into CSS
 * classes. The setters change that data, then call refresh() or refreshTree(); refresh() reads the
 * ancestors through context(), picks a look through look() and swaps the classes. Parents must be
 * refreshed before their children, because context() relies on the look already stored on each
 * ancestor. styleSheet() writes the rules for these same class names, so the two sides have to
 * change together.
 */
#include "Components/GlassSurface.h"

#include "Styles/StyleSheet.h"
#include "Tokens/Elevation.h"
#include "Tokens/Palette.h"
#include "Tokens/Radius.h"

namespace lumbra {

// The radius is compared exactly with the tokens, so a rounded shape that matches none of those
// tested gets radius-md.
std::string GlassShape::cssClass() const {
    switch (kind) {
        case Kind::capsule: return "capsule";
        case Kind::circle: return "circle";
        case Kind::rounded: break;
    }
    if (radius == Radius::sm) return "radius-sm";
    if (radius == Radius::lg) return "radius-lg";
    if (radius == Radius::xl) return "radius-xl";
    return "radius-md";
}

namespace GlassSurface {

namespace {

// Keys of the object data. The first holds an owned Glass record; the other two hold a plain
// non-null pointer that stands for true.
constexpr const char* glassKey = "lumbra-glass";
constexpr const char* onGlassKey = "lumbra-on-glass";
constexpr const char* liftedKey = "lumbra-lifted";

// Lives on the heap and belongs to its widget. `look` is empty until the first refresh() and
// afterwards holds the look last drawn, which content below reads.
struct Glass {
    GlassTone tone;
    GlassShape shape;
    bool interactive;
    std::optional<GlassLook> look;
};

// Null for a widget that never went through apply(); callers use that to pass over widgets without
// glass.
Glass* glassOf(const GtkWidget* widget) {
    return static_cast<Glass*>(g_object_get_data(G_OBJECT(widget), glassKey));
}

bool flag(const GtkWidget* widget, const char* key) { return g_object_get_data(G_OBJECT(widget), key) != nullptr; }

const char* lookClass(GlassLook look) {
    switch (look) {
        case GlassLook::flat: return "glass-flat";
        case GlassLook::frostedPiece: return "glass-frosted-piece";
        case GlassLook::wash: return "glass-wash";
        case GlassLook::glass: break;
    }
    return "glass-real";
}

void refreshBelow(GtkWidget* widget);

// Takes the look the widget's place calls for now; content below it follows when its
// being real glass changed.
void refresh(GtkWidget* widget) {
    auto* glass = glassOf(widget);
    if (!glass) return;
    auto* wrapped = Glib::wrap(widget);
    auto next = look(glass->tone, context(*wrapped));
    // Clearing every other look, rather than just the stored one, leaves exactly one look class
    // even on the first pass, when nothing is stored yet.
    for (auto each : {GlassLook::flat, GlassLook::frostedPiece, GlassLook::wash, GlassLook::glass})
        if (each != next) gtk_widget_remove_css_class(widget, lookClass(each));
    gtk_widget_add_css_class(widget, lookClass(next));
    for (auto tone : glassTone::allCases) {
        auto name = "tone-" + std::string(glassTone::name(tone));
        if (tone == glass->tone)
            gtk_widget_add_css_class(widget, name.c_str());
        else
            gtk_widget_remove_css_class(widget, name.c_str());
    }
    // The hover and press rules apply to real glass only, so the class goes when the surface turns
    // flat or wash and comes back with real glass, while the record keeps the wish.
    if (glass->interactive && next == GlassLook::glass)
        gtk_widget_add_css_class(widget, "interactive");
    else
        gtk_widget_remove_css_class(widget, "interactive");
    // Glass inside real glass reads its tone, so it looks again whenever this is or was real.
    bool real = glass->look == GlassLook::glass || next == GlassLook::glass;
    // Stored before going down: the children's context() reads this value, and would otherwise
    // choose by the old look.
    glass->look = next;
    if (real) refreshBelow(widget);
}

// Goes on below children without glass as well, since refresh() returns early for them and glass
// may sit deeper.
void refreshBelow(GtkWidget* widget) {
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        refresh(child);
        refreshBelow(child);
    }
}

// refresh() goes down only where real glass is involved. A changed flag affects content under any
// widget, so this always walks the whole tree.
void refreshTree(GtkWidget* widget) {
    refresh(widget);
    refreshBelow(widget);
}

}  // namespace

// The order decides: a plain surface lifted off frosted glass is flat, not a frosted piece. An
// accent tone on frosted glass gets the wash. Where only markOnGlass() applies, `underneath` is
// empty and even a plain tone gets the wash.
GlassLook look(GlassTone tone, const GlassContext& context) {
    if (context.isLifted) return GlassLook::flat;
    if (context.isOnGlass && context.underneath == GlassTone::frosted &&
        (tone == GlassTone::plain || tone == GlassTone::frosted))
        return GlassLook::frostedPiece;
    if (context.isOnGlass) return GlassLook::wash;
    return GlassLook::glass;
}

// Counts the widget's own flags but not its own glass. Flags add up all the way to the root, while
// `underneath` comes from the nearest real glass: a plain surface inside an accent wash inside
// real frosted glass reads frosted, as the wash is passed over.
GlassContext context(const Gtk::Widget& widget) {
    GlassContext context;
    auto* self = const_cast<GtkWidget*>(widget.gobj());
    context.isLifted = flag(self, liftedKey);
    context.isOnGlass = flag(self, onGlassKey);
    for (auto* ancestor = gtk_widget_get_parent(self); ancestor; ancestor = gtk_widget_get_parent(ancestor)) {
        context.isLifted |= flag(ancestor, liftedKey);
        context.isOnGlass |= flag(ancestor, onGlassKey);
        if (auto* glass = glassOf(ancestor); glass && glass->look == GlassLook::glass) {
            context.isOnGlass = true;
            if (!context.underneath) context.underneath = glass->tone;
        }
    }
    return context;
}

void apply(Gtk::Widget& widget, GlassTone tone, GlassShape shape, bool interactive) {
    auto* existing = glassOf(widget.gobj());
    if (existing) {
        // The old shape's class must go while the record still knows it; refresh() handles look,
        // tone and interactive classes but not shapes.
        widget.remove_css_class(existing->shape.cssClass());
        *existing = {tone, shape, interactive, existing->look};
    } else {
        // The widget owns the record and frees it with its data. Only this first call connects to
        // the map signal, so applying again adds no second handler.
        g_object_set_data_full(G_OBJECT(widget.gobj()), glassKey, new Glass{tone, shape, interactive, std::nullopt},
                               +[](gpointer data) { delete static_cast<Glass*>(data); });
        // Children are mapped before their parent hears of its own map, so a surface
        // looks again at its content once it knows whether it is real glass.
        widget.signal_map().connect([&widget] { refreshTree(widget.gobj()); });
    }
    widget.add_css_class("glass");
    widget.add_css_class(shape.cssClass());
    refresh(widget.gobj());
}

void setTone(Gtk::Widget& widget, GlassTone tone) {
    // A widget without glass is left alone, and an unchanged tone skips the walk over its content.
    if (auto* glass = glassOf(widget.gobj()); glass && glass->tone != tone) {
        glass->tone = tone;
        refresh(widget.gobj());
    }
}

void setInteractive(Gtk::Widget& widget, bool interactive) {
    if (auto* glass = glassOf(widget.gobj()); glass && glass->interactive != interactive) {
        glass->interactive = interactive;
        refresh(widget.gobj());
    }
}

std::optional<GlassLook> currentLook(const Gtk::Widget& widget) {
    auto* glass = glassOf(widget.gobj());
    return glass ? glass->look : std::nullopt;
}

void markOnGlass(Gtk::Widget& widget) {
    g_object_set_data(G_OBJECT(widget.gobj()), onGlassKey, GINT_TO_POINTER(1));
    refreshTree(widget.gobj());
}

void setLifted(Gtk::Widget& widget, bool lifted, bool tilted) {
    // Storing null clears the flag, so flag() reads false again.
    g_object_set_data(G_OBJECT(widget.gobj()), liftedKey, lifted ? GINT_TO_POINTER(1) : nullptr);
    if (lifted)
        widget.add_css_class("lifted");
    else
        widget.remove_css_class("lifted");
    // `tilted` counts only together with `lifted`, so putting a view down clears both classes
    // whatever is passed.
    if (lifted && tilted)
        widget.add_css_class("tilted");
    else
        widget.remove_css_class("tilted");
    refreshTree(widget.gobj());
}

std::string styleSheet() {
    // Outlines are inset shadows: like a stroke on the shape's edge, they take no room.
    auto outline = [](const DynamicColor& color) { return "inset 0 0 0 1px " + StyleSheet::reference(color); };
    auto lift = Elevation::lifted.css();
    // CSS scales oversized radii down until they fit: on an 80 × 20 capsule, 9999px ends up as 10
    // at each corner.
    std::string css =
        ".capsule { border-radius: 9999px; }\n"
        ".circle { border-radius: 50%; }\n";
    for (auto tone : glassTone::allCases) {
        auto toneClass = ".tone-" + std::string(glassTone::name(tone));
        // Plain has no tint, so its real glass below falls back to this wash fill.
        auto wash = glassTone::wash(tone), flat = glassTone::flat(tone);
        auto rule = [&](const std::string& selector, const DynamicColor& fill, const std::string& shadows) {
            css += selector + " { background-color: " + StyleSheet::reference(fill) + "; box-shadow: " + shadows + "; }\n";
        };
        // Real glass: the tint over whatever lies behind, its edge and a soft shadow.
        rule(".glass-real" + toneClass, glassTone::tint(tone).value_or(wash.fill),
             outline(wash.border) + ", 0 1px 3px " + StyleSheet::reference(Palette::shadow.withOpacity(0.08)));
        rule(".glass-wash" + toneClass, wash.fill, outline(wash.border));
        rule(".glass-flat" + toneClass, flat.fill, outline(flat.border));
        // Three classes outrank the two of the rule above. A box-shadow replaces the earlier one
        // whole, so the outline is given again beside the lift.
        rule(".lifted.glass-flat" + toneClass, flat.fill, outline(flat.border) + ", " + lift);
        // Interactive glass answers the pointer.
        css += ".glass-real.interactive" + toneClass + ":hover { background-image: image(" +
               StyleSheet::reference(Palette::text.withOpacity(0.04)) + "); }\n";
        // A pressed surface is usually hovered too. Both rules weigh the same, so this one must
        // come later for its 0.08 to replace the 0.04.
        css += ".glass-real.interactive" + toneClass + ":active { background-image: image(" +
               StyleSheet::reference(Palette::text.withOpacity(0.08)) + "); }\n";
    }
    // The frosted piece: white gradients, the rim inside the shape as its mean colour (a
    // shadow can't take a gradient).
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        // These are fixed colours of one scheme rather than references, hence one rule under each
        // scheme's class.
        auto piece = glassTone::frostedPiece(scheme);
        // The argument is a share of the top opacity, which must not be zero. In light, (1 + 0.55
        // / 1.0) / 2 = 0.775, the mean of 1.0 and 0.55; in dark it is about 0.65, the share of
        // 0.26 that makes 0.17.
        auto mean = piece.rim.top.withOpacity((1 + piece.rim.bottom.opacity / piece.rim.top.opacity) / 2);
        css += "." + std::string(StyleSheet::scopeClass(scheme)) +
               " .glass-frosted-piece { background-color: transparent; background-image: linear-gradient(to bottom, " +
               piece.fill.top.css() + ", " + piece.fill.bottom.css() + "); box-shadow: inset 0 0 0 1px " + mean.css() +
               "; }\n";
    }
    return css;
}

}  // namespace GlassSurface

}  // namespace lumbra
