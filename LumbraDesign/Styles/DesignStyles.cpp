#include "Styles/DesignStyles.h"

#include <adwaita.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "Bundle/DesignBundle.h"
#include "Styles/StyleSheet.h"
#include "Support/Paths.h"
#include "Tokens/Elevation.h"
#include "Tokens/FocusRing.h"
#include "Tokens/Palette.h"
#include "Tokens/Radius.h"
#include "Tokens/Typography.h"

namespace lumbra::DesignStyles {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// libadwaita's named colours that take a token, so stock widgets match the palette.
struct Mapped {
    const char* adwaitaName;
    const DynamicColor& token;
};
const std::vector<Mapped>& adwaitaColors() {
    static const std::vector<Mapped> mapped = {
        {"window_bg_color", Palette::ground},          {"window_fg_color", Palette::text},
        {"view_bg_color", Palette::surface},           {"view_fg_color", Palette::text},
        {"headerbar_bg_color", Palette::ground},       {"headerbar_fg_color", Palette::text},
        {"popover_bg_color", Palette::surfaceRaised},  {"popover_fg_color", Palette::text},
        {"dialog_bg_color", Palette::surfaceRaised},   {"dialog_fg_color", Palette::text},
        {"card_bg_color", Palette::surface},           {"card_fg_color", Palette::text},
        {"accent_color", Palette::amber},              {"accent_bg_color", Palette::amber},
        {"accent_fg_color", Palette::onAccent},        {"destructive_color", Palette::danger},
        {"destructive_bg_color", Palette::danger},     {"destructive_fg_color", Palette::onDanger},
    };
    return mapped;
}

struct Providers {
    Glib::RefPtr<Gtk::CssProvider> design = Gtk::CssProvider::create();
    Glib::RefPtr<Gtk::CssProvider> named = Gtk::CssProvider::create();
    std::vector<Glib::RefPtr<Gtk::CssProvider>> added;
};

Providers& providers() {
    static Providers instance = [] {
        Providers made;
        // A mistake in a sheet shows at once instead of as a silently missing style.
        for (auto* provider : {&made.design, &made.named})
            (*provider)->signal_parsing_error().connect(
                [](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
                    std::fprintf(stderr, "Lumbra: style sheet error at %s: %s\n", section->to_string().c_str(),
                                 error.what());
                });
        return made;
    }();
    return instance;
}

void loadNamedColors() {
    bool dark = adw_style_manager_get_dark(adw_style_manager_get_default());
    providers().named->load_from_data(namedColors(dark ? ColorScheme::dark : ColorScheme::light));
}

}  // namespace

std::string tokenSheet() {
    std::string css;
    for (const auto& token : Palette::all) {
        std::string name = token.name, color = "@" + StyleSheet::colorName(token);
        css += ".fg-" + name + " { color: " + color + "; }\n";
        css += ".bg-" + name + " { background-color: " + color + "; }\n";
        // An outline that takes no room, as a stroke on the shape's edge would.
        css += ".border-" + name + " { box-shadow: inset 0 0 0 1px " + color + "; }\n";
    }
    for (const auto& token : Typography::all) {
        auto face = typeface::query(token.face);
        // pt follows GTK's font resolution, so the desktop's text-scaling factor; at the
        // standard 96 dpi a design point is one logical pixel, 0.75 pt.
        css += "." + token.cssClass() + " { font-family: \"" + std::string(face.family) +
               "\"; font-weight: " + std::to_string(face.weight) + "; font-style: " +
               (face.italic ? "italic" : "normal") + "; font-size: " + number(token.size * 0.75) + "pt;" +
               (typeface::isMono(token.face) ? std::string(" font-feature-settings: ") + typeface::monoFeaturesCSS + ";"
                                             : std::string()) +
               " }\n";
    }
    const std::pair<const char*, double> radii[] = {
        {"sm", Radius::sm}, {"md", Radius::md}, {"lg", Radius::lg}, {"xl", Radius::xl}};
    for (auto [name, radius] : radii)
        css += std::string(".radius-") + name + " { border-radius: " + number(radius) + "px; }\n";
    // The focus ring of every control the keyboard reaches. A text field shows it whenever
    // it has the focus, a pointer's click too, round its own frame: an entry, or a box that
    // plays the field's part round the entry it holds (.focus-ring-within).
    std::string ring = StyleSheet::reference(FocusRing::color);
    css += "button:focus-visible, row:focus-visible, switch:focus-visible, checkbutton:focus-visible, "
           "entry:focus-within, .focus-ring-within:focus-within { outline: " +
           number(FocusRing::width) + "px solid " + ring + "; outline-offset: " + number(FocusRing::gap) + "px; }\n";
    css += ".focus-ring-within entry:focus-within, .field-chrome entry:focus-within { outline: none; }\n";
    // A control that fills its place, its edge against the panes round it (a scrolled
    // area, a web page), has its ring inside its edge; one whose focus GTK doesn't mark
    // (a page holding the keyboard) shows it with the class "focus-shown".
    css += ".focus-ring-inside:focus:focus-visible, .focus-ring-inside.focus-shown { outline: " + number(FocusRing::width) +
           "px solid " + ring + "; outline-offset: -" + number(FocusRing::width) + "px; }\n";
    // The field chrome's outline is centred on its edge, half inside and half outside; at the
    // ring's width each half is a whole point, so neither is blended away.
    std::string half = number(FocusRing::width / 2);
    css += ".glass.field-chrome.focused, .glass.field-chrome:focus-within { box-shadow: 0 0 0 " + half + "px " + ring +
           ", inset 0 0 0 " + half + "px " + ring + "; }\n";
    css += ".elevation-floating { box-shadow: " + Elevation::floating.css() + "; }\n";
    css += ".elevation-lifted { box-shadow: " + Elevation::lifted.css() + "; }\n";
    css += ".lifted { box-shadow: " + Elevation::lifted.css() + "; transform: scale(" + number(Elevation::liftedScale) +
           "); }\n";
    css += ".lifted.tilted { transform: scale(" + number(Elevation::liftedScale) + ") rotate(" +
           number(Elevation::liftedTilt) + "deg); }\n";
    return css;
}

std::string namedColors(ColorScheme scheme) {
    std::string css;
    for (const auto& token : Palette::all)
        css += "@define-color " + StyleSheet::colorName(token) + " " + token.resolve(scheme).css() + ";\n";
    for (const auto& [name, token] : adwaitaColors())
        css += std::string("@define-color ") + name + " " + token.resolve(scheme).css() + ";\n";
    return css;
}

void install(std::string_view componentSheet) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto display = Gdk::Display::get_default();
    auto& p = providers();
    std::string css = StyleSheet::compile(tokenSheet()) + StyleSheet::compile(componentSheet);
    auto sheet = DesignBundle::resource("Styles/Design.css");
    auto text = sheet ? readFile(*sheet) : std::nullopt;
    if (text)
        css += StyleSheet::compile(*text);
    else
        std::fputs("Lumbra: the design resource folder has no readable Styles/Design.css\n", stderr);
    p.design->load_from_data(css);
    loadNamedColors();
    Gtk::StyleContext::add_provider_for_display(display, p.named, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    Gtk::StyleContext::add_provider_for_display(display, p.design, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(adw_style_manager_get_default(), "notify::dark",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { loadNamedColors(); }), nullptr);
}

void add(std::string_view css) {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(StyleSheet::compile(css));
    // One step above the design system's own sheet, so the app's rules win over it.
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    providers().added.push_back(provider);
}

void addOnce(std::string_view css) {
    static std::unordered_set<const char*> added;
    if (added.insert(css.data()).second) add(css);
}

}  // namespace lumbra::DesignStyles
