#pragma once

// The small square badge of a project: a rounded tile in the project's ink with its
// letters in the display face, or, muted (faint, or showing a symbol), a dashed outline
// on the field colour with the letters or the symbol in a quiet colour. Everything
// scales from its one size; hidden from assistive technology.

#include <optional>
#include <string>

#include <gtkmm/widget.h>

#include "Styles/WidgetClass.h"
#include "Tokens/Color.h"
#include "Tokens/Palette.h"
#include "Tokens/Size.h"

namespace lumbra {

class LetterTile : public WidgetClass, public Gtk::Widget {
public:
    struct Metrics {
        double cornerRadius;  // size × 0.275
        double letterSize;    // size × 0.37, fixed (not scaled with the text size)
    };
    static Metrics metrics(double size);

    struct Look {
        bool muted;           // field fill with the dashed outline
        DynamicColor fill;
        DynamicColor content;  // letters or symbol
    };
    static Look look(const DynamicColor& ink, bool faint, bool hasSymbol);

    explicit LetterTile(std::string letters = "", const DynamicColor& ink = Palette::control, double size = Size::tile,
                        std::optional<std::string> symbol = std::nullopt, bool faint = false);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::string letters_;
    DynamicColor ink_;
    double size_;
    std::optional<std::string> symbol_;
    bool faint_;
};

}  // namespace lumbra
