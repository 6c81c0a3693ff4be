#pragma once

// Where the person turns Remote Control on and off, sets the relay address, pairs an
// iPhone with a one-time code (a QR code and its text) and unpairs phones. It keeps no
// Remote Control state: it shows the status the agent last reported and sends every
// change to the agent as a command, whose answer redraws it. The relay field is the
// sheet's own: it starts from the reported relay address (the default one before any
// report) each time the sheet is made.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/switch.h>

#include "Remote/RemoteCommand.h"
#include "Remote/RemoteStatus.h"

namespace lumbra {

class AppModel;
class CardButton;

class RemoteControlSheet : public Gtk::Box {
public:
    // What the sheet shows for a reported status (absent before the first report).
    struct Look {
        enum class Pill { none, linked, notLinked };

        bool switchOn = false;
        Pill pill = Pill::none;
        std::optional<std::string> problem;
        // The pairing and paired-phones parts.
        bool showsPairing = false;
        // The QR row while an offer is valid; otherwise "Show a Pairing Code".
        std::optional<std::string> offer;
        std::vector<PairedPhone> phones;

        static Look of(const std::optional<RemoteStatus>& remote);
        friend bool operator==(const Look&, const Look&) = default;
    };

    static constexpr const char* placeholder = "wss://relay.example.com";

    // `dismiss` closes the sheet. Showing the sheet asks the agent for its status.
    RemoteControlSheet(AppModel& model, std::function<void()> dismiss);

    // The button that Return presses anywhere but in the relay field.
    CardButton& doneButton() { return *done_; }
    Gtk::Entry& relayField() { return relay_; }

private:
    AppModel& model_;
    std::function<void()> dismiss_;
    Gtk::Switch switch_;
    Gtk::Entry relay_;
    Gtk::Box pill_;
    Gtk::Box problem_;
    Gtk::Box pairing_;
    Gtk::Box phones_;
    CardButton* done_ = nullptr;
    std::optional<Look> shown_;
    bool updating_ = false;

    void refresh();
    void fitWindow();
    void showPairing(const Look& look);
    void showPhones(const Look& look);
    void send(const RemoteCommand& command);
};

}  // namespace lumbra
