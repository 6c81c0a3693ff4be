#include "ChatScreen/BlockLabel.h"

namespace lumbra {

BlockLabel::BlockLabel() : Glib::ObjectBase("LumbraBlockLabel") {}

void BlockLabel::setTakesGivenWidth(bool takes) {
    if (takes == takesGivenWidth_) return;
    takesGivenWidth_ = takes;
    queue_resize();
}

void BlockLabel::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                               int& minimumBaseline, int& naturalBaseline) const {
    if (orientation == Gtk::Orientation::VERTICAL || !takesGivenWidth_)
        return Gtk::Label::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

}  // namespace lumbra
