#pragma once

// The QR code of a text (a pairing link): black modules on white, in both appearances,
// each module a sharp square lined up on the screen's pixels. Its frame is 168 × 168
// points with 8 points of white around the modules; a text that can't be encoded
// leaves it empty.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtkmm/widget.h>

#include "Styles/WidgetClass.h"

namespace lumbra {

class QRCode : public WidgetClass, public Gtk::Widget {
public:
    // The modules of a code, one per cell of a square grid, row by row.
    struct Modules {
        int size = 0;  // modules across (and down)
        std::vector<bool> dark;

        bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
    };

    // The code of the text's UTF-8 bytes at error correction level M, without a quiet
    // zone; absent when the text is too long for a code.
    static std::optional<Modules> image(std::string_view text);

    // The edges of `count` modules drawn across `length` points at `scale` pixels per
    // point: count + 1 positions in points, each on a whole pixel, so neighbouring
    // modules meet without a seam and every module is a whole number of pixels wide.
    static std::vector<double> edges(int count, double length, int scale);

    static constexpr double frame = 168;
    static constexpr double padding = 8;

    explicit QRCode(const std::string& text);

    const std::optional<Modules>& modules() const { return modules_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::optional<Modules> modules_;
};

}  // namespace lumbra
