/*
 * Lays out its visible children in wrapped rows, leaving the row arithmetic to WrapRowPlacement.
 * Measuring a height and allocating take the same path, child sizes first and then frames, so the
 * height asked for matches the rows placed later at that width.
 */
#include "Components/WrapRow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumbra {

namespace {
const WidgetClass::Info info{"wrap-row", GTK_ACCESSIBLE_ROLE_GROUP};
}

WrapRow::WrapRow(double spacing, double lineSpacing)
    : Glib::ObjectBase("LumbraWrapRow"), WidgetClass(info), spacing_(spacing), lineSpacing_(lineSpacing) {}

void WrapRow::append(Gtk::Widget& child) {
    child.set_parent(*this);
    queue_resize();
}

void WrapRow::remove(Gtk::Widget& child) {
    child.unparent();
    queue_resize();
}

std::vector<Gtk::Widget*> WrapRow::children() const {
    std::vector<Gtk::Widget*> out;
    for (auto* child = const_cast<WrapRow*>(this)->get_first_child(); child; child = child->get_next_sibling())
        out.push_back(child);
    return out;
}

Gtk::SizeRequestMode WrapRow::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

std::vector<WrapRowPlacement::SizeF> WrapRow::measureChildren(double width) const {
    std::vector<WrapRowPlacement::SizeF> sizes;
    for (auto* child : children()) {
        if (!child->get_visible()) continue;
        int minimum, natural, ignored;
        child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        // Its ideal width; when that passes the row, the row's width (but never below
        // what the child can take).
        int w = natural;
        // With a natural width of 300 and a minimum of 120, a row of 200 gives the child 200, and
        // a row of 100 gives it 120. An infinite width never gets past the test, so infinity is
        // not cast to int, which would be undefined.
        if (w > width) w = std::max(minimum, static_cast<int>(width));
        int hMinimum, hNatural;
        child->measure(Gtk::Orientation::VERTICAL, w, hMinimum, hNatural, ignored, ignored);
        sizes.push_back({static_cast<double>(w), static_cast<double>(hNatural)});
    }
    return sizes;
}

void WrapRow::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                            int& minimum_baseline, int& natural_baseline) const {
    minimum_baseline = natural_baseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // At least its widest child can take; ideally everything in one row.
        auto sizes = measureChildren(std::numeric_limits<double>::infinity());
        int widest = 0;
        for (auto* child : children()) {
            if (!child->get_visible()) continue;
            int childMinimum, childNatural, ignored;
            child->measure(Gtk::Orientation::HORIZONTAL, -1, childMinimum, childNatural, ignored, ignored);
            widest = std::max(widest, childMinimum);
        }
        auto size = WrapRowPlacement::bounds(
            WrapRowPlacement::frames(sizes, std::numeric_limits<double>::infinity(), spacing_, lineSpacing_));
        minimum = widest;
        // Rounded up, so that a one-row width of 78.5 asks for 79 and the last child still fits.
        // GTK also needs the natural size to be no smaller than the minimum.
        natural = std::max(widest, static_cast<int>(std::ceil(size.width)));
        return;
    }
    // A negative for_size means no width is given: the height is then that of a single row.
    double width = for_size < 0 ? std::numeric_limits<double>::infinity() : for_size;
    auto size = WrapRowPlacement::bounds(WrapRowPlacement::frames(measureChildren(width), width, spacing_, lineSpacing_));
    minimum = natural = static_cast<int>(std::ceil(size.height));
}

void WrapRow::size_allocate_vfunc(int width, int, int) {
    auto frames = WrapRowPlacement::frames(measureChildren(width), width, spacing_, lineSpacing_);
    std::size_t i = 0;
    for (auto* child : children()) {
        if (!child->get_visible()) continue;
        // The index moves on for visible children only, because measureChildren makes no size for
        // hidden ones; counting those would shift the later frames.
        const auto& frame = frames[i++];
        Gtk::Allocation allocation(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                                   static_cast<int>(frame.height));
        child->size_allocate(allocation, -1);
    }
}

}  // namespace lumbra
