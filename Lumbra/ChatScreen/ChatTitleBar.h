#pragma once

#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Chat/ChatStatus.h"
#include "Tokens/Color.h"

namespace lumbra {

class ChatMirror;
class Dot;

// The chat's title, what the run is doing ("Working", "Asking"), "Plan mode" while it
// is on, and the project's name at the trailing edge; one line 44 points high.
class ChatTitleBar : public Gtk::Box {
public:
    explicit ChatTitleBar(ChatMirror& run);
    ~ChatTitleBar() override;

    struct Status {
        std::string title;
        DynamicColor color;
    };
    // The status label of a chat in `status`; none while it is idle.
    static std::optional<Status> statusLabel(ChatStatus status);

    const Gtk::Label& title() const { return title_; }
    // The status label's text, empty while none shows.
    Glib::ustring statusText() const;
    bool showsPlanMode() const { return planMode_.get_visible(); }

private:
    ChatMirror& run_;
    Gtk::Label title_;
    Gtk::Box status_;
    Dot* dot_ = nullptr;
    Gtk::Label statusTitle_;
    Gtk::Label planMode_;
    Gtk::Label project_;
    std::optional<ChatStatus> shownStatus_;
    sigc::connection state_, log_;

    void refresh();
};

}  // namespace lumbra
