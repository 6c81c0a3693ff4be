/*
 * Fills one vertical box with two alternative contents, an invitation to make a canvas and a
 * notice about a slow folder, both built once in the constructor. Two observed flags of the
 * toolbox, listed and folderStalled, drive refresh, which shows at most one of them.
 */
#include "Toolbox/EmptyToolbox.h"

#include "ChatScreen/CardButton.h"
#include "Components/TokenLabel.h"
#include "Icons/IconImage.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"
#include "Toolbox/PaneNoticeView.h"
#include "Toolbox/Toolbox.h"

namespace lumbra {

EmptyToolbox::EmptyToolbox(Toolbox& toolbox)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      toolbox_(toolbox),
      empty_(*Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12)),
      stalled_(*Gtk::make_managed<PaneNoticeView>(Iconoir::folder, stalledTitle)) {
    set_hexpand(true);
    set_vexpand(true);
    empty_.set_halign(Gtk::Align::CENTER);
    empty_.set_valign(Gtk::Align::CENTER);
    empty_.set_hexpand(true);
    empty_.set_vexpand(true);
    empty_.set_margin(40);
    auto* image = Gtk::make_managed<IconImage>(Iconoir::designNib, 28);
    image->add_css_class("fg-textFaint");
    image->set_halign(Gtk::Align::CENTER);
    empty_.append(*image);
    auto* title = Gtk::make_managed<TokenLabel>("No canvas yet", Typography::rowTitle, Palette::text);
    title->set_halign(Gtk::Align::CENTER);
    empty_.append(*title);
    auto* text = Gtk::make_managed<TokenLabel>("Make one, then ask Claude to design on it with the Canvas chip.",
                                               Typography::caption, Palette::textMuted);
    text->set_wrap(true);
    text->set_justify(Gtk::Justification::CENTER);
    text->set_xalign(0.5);
    empty_.append(*text);
    auto* button = Gtk::make_managed<CardButton>("New Canvas", true, [&toolbox] { toolbox.newCanvas(""); });
    button->set_halign(Gtk::Align::CENTER);
    empty_.append(*button);
    append(empty_);
    // The path is read once here, so the notice keeps the wording it got at construction.
    stalled_.show(stalledText(toolbox.project().path));
    append(stalled_);
    toolbox.listed.changed.connect(sigc::mem_fun(*this, &EmptyToolbox::refresh));
    toolbox.folderStalled.changed.connect(sigc::mem_fun(*this, &EmptyToolbox::refresh));
    // The signals tell only of later changes, and widgets start out visible: without this call
    // both contents would show until a flag first changed.
    refresh();
}

std::string EmptyToolbox::stalledText(const std::string& path) {
    return path + " isn't answering. Its canvases show here once it does.";
}

// A known listing wins: with listed true the notice stays hidden whatever folderStalled says. With
// both flags false neither content shows.
void EmptyToolbox::refresh() {
    empty_.set_visible(toolbox_.listed.get());
    stalled_.set_visible(!toolbox_.listed.get() && toolbox_.folderStalled.get());
}

}  // namespace lumbra
