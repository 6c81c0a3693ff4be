#include "Shell/MainColumns.h"

#include <algorithm>
#include <cmath>

#include "Components/Hairline.h"

namespace lumbra {

namespace {
const WidgetClass::Info info{"main-columns", GTK_ACCESSIBLE_ROLE_GENERIC};
}

MainColumns::Widths MainColumns::widths(double width, bool toolboxFullScreen) {
    if (toolboxFullScreen) return {fullScreenLeading, 0, 0, 0, std::max(toolboxMinimum, width - fullScreenLeading)};
    // The less flexible toolbox column is offered half of the space first.
    double shared = width - sidebarWidth - 2;
    double toolbox = std::clamp(shared / 2, toolboxMinimum, toolboxMaximum);
    return {0, sidebarWidth, 1, std::max(0.0, shared - toolbox), toolbox};
}

double MainColumns::minimumWidth(bool toolboxFullScreen) {
    return toolboxFullScreen ? fullScreenLeading + toolboxMinimum : sidebarWidth + 2 + chatMinimum + toolboxMinimum;
}

MainColumns::MainColumns(Gtk::Widget& sidebar, Gtk::Widget& chat, Gtk::Widget& toolbox, Gtk::Widget& leading)
    : Glib::ObjectBase("LumbraMainColumns"),
      WidgetClass(info),
      sidebar_(sidebar),
      firstHairline_(*Gtk::make_managed<Hairline>(Gtk::Orientation::VERTICAL)),
      chat_(chat),
      secondHairline_(*Gtk::make_managed<Hairline>(Gtk::Orientation::VERTICAL)),
      toolbox_(toolbox),
      leading_(leading) {
    for (auto* child : {&leading_, &sidebar_, &firstHairline_, &chat_, &secondHairline_, &toolbox_})
        child->set_parent(*this);
    leading_.set_visible(false);
}

void MainColumns::setToolboxFullScreen(bool on) {
    if (on == fullScreen_) return;
    fullScreen_ = on;
    for (auto* child : {&sidebar_, &firstHairline_, &chat_, &secondHairline_}) child->set_visible(!on);
    leading_.set_visible(on);
    queue_resize();
}

void MainColumns::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                int& minimum_baseline, int& natural_baseline) const {
    minimum_baseline = natural_baseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = natural = static_cast<int>(minimumWidth(fullScreen_));
        return;
    }
    minimum = natural = 0;
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_visible()) continue;
        int childMinimum = 0, childNatural = 0, ignored = 0;
        child->measure(orientation, -1, childMinimum, childNatural, ignored, ignored);
        minimum = std::max(minimum, childMinimum);
        natural = std::max(natural, childNatural);
    }
}

void MainColumns::size_allocate_vfunc(int width, int height, int) {
    // A window manager that ignores the window's minimum (as tiling ones do) may give it
    // less. A column given no width, or less height than it takes, would hand its
    // children negative sizes: the columns are laid out as in a window of their least
    // width, each at least as tall as it takes, and the window cuts off the rest.
    auto w = widths(std::max<double>(width, minimumWidth(fullScreen_)), fullScreen_);
    double x = 0;
    auto place = [&](Gtk::Widget& child, double childWidth) {
        if (!child.get_visible()) return;
        int left = static_cast<int>(std::round(x));
        int across = static_cast<int>(std::round(x + childWidth)) - left;
        int least = 0, ignored = 0;
        child.measure(Gtk::Orientation::VERTICAL, across, least, ignored, ignored, ignored);
        child.size_allocate(Gtk::Allocation(left, 0, across, std::max(height, least)), -1);
        x += childWidth;
    };
    place(leading_, w.leading);
    place(sidebar_, w.sidebar);
    place(firstHairline_, w.hairline);
    place(chat_, w.chat);
    place(secondHairline_, w.hairline);
    place(toolbox_, w.toolbox);
}

}  // namespace lumbra
