/*
 * A label whose width, Tab handling and selection differ from a plain label's: the class hook in
 * the constructor replaces GTK's focus function, a focus controller clears the selection, and the
 * measure override answers width requests.
 */
#include "ChatScreen/BlockLabel.h"

#include <gtkmm/eventcontrollerfocus.h>

namespace lumbra {

namespace {

// No Tab stop: moving the focus into the label, or on inside it, always passes.
void classInit(void* klass, void*) {
    // FALSE tells GTK the focus found no place here, so it looks further.
    GTK_WIDGET_CLASS(klass)->focus = [](GtkWidget*, GtkDirectionType) -> gboolean { return FALSE; };
}

}  // namespace

BlockLabel::BlockLabel() : Glib::ObjectBase("LumbraBlockLabel"), Glib::ExtraClassInit(classInit) {
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_leave().connect([this] {
        if (get_selectable()) select_region(0, 0);
    });
    add_controller(focus);
}

void BlockLabel::setTakesGivenWidth(bool takes) {
    if (takes == takesGivenWidth_) return;
    takesGivenWidth_ = takes;
    // GTK caches measured sizes, so a changed answer needs a new measuring pass.
    queue_resize();
}

void BlockLabel::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                               int& minimumBaseline, int& naturalBaseline) const {
    if (orientation == Gtk::Orientation::VERTICAL || !takesGivenWidth_)
        return Gtk::Label::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    // With zero asked, the parent's width decides; the height for that width is still the label's
    // own.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

}  // namespace lumbra
