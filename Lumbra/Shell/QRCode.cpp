/*
 * Encodes a text into a grid of modules once, at construction, and paints that grid at each
 * snapshot. For painting, edges() turns the widget's current size and scale factor into positions
 * for the columns and the rows, and the dark modules are filled between them.
 */
#include "Shell/QRCode.h"

#include <qrencode.h>

#include <cmath>
#include <memory>

#include <gtkmm/snapshot.h>

#include "Styles/Accessibility.h"
#include "Styles/AppearanceScope.h"
#include "Tokens/Palette.h"

namespace lumbra {

namespace {
const WidgetClass::Info info{"qr-code", GTK_ACCESSIBLE_ROLE_IMG};
}

std::optional<QRCode::Modules> QRCode::image(std::string_view text) {
    // Version 0 lets the library pick the smallest code that holds the text. The pointer frees the
    // result on both ways out.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) return std::nullopt;
    Modules modules;
    modules.size = code->width;
    modules.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    // Only the lowest bit tells dark from light; the library uses the other bits of each byte for
    // its own marks.
    for (std::size_t i = 0; i < modules.dark.size(); ++i) modules.dark[i] = (code->data[i] & 1) != 0;
    return modules;
}

std::vector<double> QRCode::edges(int count, double length, int scale) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(count) + 1);
    double pixels = length * scale;
    // Each edge is rounded from the start of the line, so rounding errors don't add up. With 25
    // modules over 152 points at scale 1, edge 6 is 36.48, drawn at 36, and edge 7 is 42.56, drawn
    // at 43: that module is 7 pixels wide, the one before it 6.
    for (int i = 0; i <= count; ++i) out.push_back(std::round(pixels * i / count) / scale);
    return out;
}

QRCode::QRCode(const std::string& text)
    : Glib::ObjectBase("LumbraQRCode"), WidgetClass(info), modules_(image(text)) {
    Accessibility::setLabel(*this, "Pairing code");
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);
}

void QRCode::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                           int& natural_baseline) const {
    // The content; the style's padding brings the frame to 168 points.
    minimum = natural = static_cast<int>(frame - 2 * padding);
    minimum_baseline = natural_baseline = -1;
}

void QRCode::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!modules_ || modules_->size == 0) return;
    // Black in both appearances, on the style's white.
    auto black = AppearanceScope::resolve(*this, Palette::shadow);
    Gdk::RGBA color;
    color.set_rgba(black.red, black.green, black.blue, black.opacity);
    auto across = edges(modules_->size, get_width(), get_scale_factor());
    auto down = edges(modules_->size, get_height(), get_scale_factor());
    for (int y = 0; y < modules_->size; ++y) {
        // One rectangle per run of dark modules in a row.
        for (int x = 0; x < modules_->size;) {
            if (!modules_->at(x, y)) {
                ++x;
                continue;
            }
            // `end` stops one past the last dark module: dark, dark, light, dark gives the runs 0
            // to 2 and 3 to 4. A run up to the row's end reads across[size], which exists because
            // edges() returns one position more than there are modules.
            int end = x;
            while (end < modules_->size && modules_->at(end, y)) ++end;
            graphene_rect_t run;
            graphene_rect_init(&run, static_cast<float>(across[x]), static_cast<float>(down[y]),
                               static_cast<float>(across[end] - across[x]), static_cast<float>(down[y + 1] - down[y]));
            snapshot->append_color(color, &run);
            x = end;
        }
    }
}

}  // namespace lumbra
