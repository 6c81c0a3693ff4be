#pragma once

// The toolbox column's content while no tab is in front: "No canvas yet" and a button
// that makes one, once the project folder's canvases are known; until then nothing, or,
// when the folder keeps its listing waiting, a notice that says so.

#include <gtkmm/box.h>

namespace lumbra {

class PaneNoticeView;
class Toolbox;

class EmptyToolbox : public Gtk::Box {
public:
    static constexpr const char* stalledTitle = "Waiting for the project folder";

    explicit EmptyToolbox(Toolbox& toolbox);

    // What the notice says of the project folder at `path`.
    static std::string stalledText(const std::string& path);

private:
    Toolbox& toolbox_;
    Gtk::Box& empty_;
    PaneNoticeView& stalled_;

    void refresh();
};

}  // namespace lumbra
