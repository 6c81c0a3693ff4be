/*
 * Builds a fixed row whose managed children belong to it, so there is no state to update later.
 */
#include "ChatScreen/WorkingRow.h"

#include "Components/LayerGlyphView.h"
#include "Components/TokenLabel.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

WorkingRow::WorkingRow() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8) {
    add_css_class("working-row");
    auto* arc = Gtk::make_managed<SpinningArc>(Palette::blueTrack, Palette::blue, 1.5);
    arc->set_size_request(12, 12);
    // Arc and label are both centred, so the 12-pixel arc lines up with the text's middle.
    arc->set_valign(Gtk::Align::CENTER);
    append(*arc);
    auto* label = Gtk::make_managed<TokenLabel>("Working\u2026", Typography::caption, Palette::textMuted);
    label->set_valign(Gtk::Align::CENTER);
    append(*label);
}

}  // namespace lumbra
