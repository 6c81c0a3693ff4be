#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gdkmm/enums.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>

#include "Model/ComposerAttachment.h"

namespace lumbra {

class AppModel;
class CanvasSession;
class ChatMirror;
class IconLabel;
class WrapRow;

// The message box at the foot of a chat: the attachments waiting for the chat, the
// text being typed, the Plan and Canvas chips, and Send or Stop. Return sends,
// Shift+Return starts a new line, Escape stops a working turn. It owns only the typed
// text and the canvas chip's state; attachments live in the app model, plan mode and
// the working flag in the chat's mirror.
class Composer : public Gtk::Box {
public:
    Composer(AppModel& model, std::shared_ptr<ChatMirror> run);
    ~Composer() override;

    // The canvas a message is to be designed on.
    struct Design {
        std::string name;
        std::optional<int> revision = 1;  // absent when the folder couldn't be listed
    };

    // Whether a message can leave: a text that is not blank, or any attachment.
    static bool canSend(std::string_view text, const std::vector<ComposerAttachment>& attachments);
    // The message: the text, a blank line and the context of each attachment, then a
    // blank line and the design request, trimmed at both ends.
    static std::string message(std::string_view text, const std::vector<ComposerAttachment>& attachments,
                               const std::optional<Design>& design);

    enum class KeyAction {
        pass,   // the text field has the key (Shift+Return makes a new line)
        send,   // run the send algorithm, nothing is typed
        stop,   // stop the turn
        ignore  // swallowed: a held Return repeating
    };
    // What a key press in the composer does. `isRepeat`: the key is held down and this
    // press is its auto-repeat.
    static KeyAction keyAction(guint keyval, Gdk::ModifierType modifiers, bool isRepeat, bool isWorking);

    static std::string placeholder(bool isWorking);
    static std::string canvasTitle(bool designing, std::string_view name);
    static std::string canvasHelp(int revision);

    // The send algorithm: does nothing unless the message can leave.
    void send();
    // A message has left.
    sigc::signal<void()> signalSent;

    Gtk::TextView& field() { return field_; }
    std::string text() const;
    void setText(const std::string& text);
    bool designing() const { return designing_; }
    Gtk::ToggleButton& planChip() { return planChip_; }
    Gtk::ToggleButton& canvasChip() { return canvasChip_; }
    Gtk::Button& sendButton() { return send_; }
    Gtk::Button& stopButton() { return stop_; }
    const Gtk::Label& placeholderLabel() const { return placeholder_; }
    WrapRow& attachmentRow() { return *attachmentRow_; }

private:
    AppModel& model_;
    // Handed to the model's outbox with each message, which holds it until the message
    // has left, also after the composer has gone.
    std::shared_ptr<ChatMirror> held_;
    ChatMirror& run_;
    WrapRow* attachmentRow_ = nullptr;
    Gtk::Overlay fieldOverlay_;
    Gtk::ScrolledWindow fieldScroller_;
    Gtk::TextView field_;
    Gtk::Label placeholder_;
    Gtk::Box chips_;
    Gtk::ToggleButton planChip_;
    Gtk::ToggleButton canvasChip_;
    IconLabel* canvasLabel_ = nullptr;
    Gtk::Button send_;
    Gtk::Button stop_;
    bool designing_ = false;
    bool returnHeld_ = false;
    bool updatingChips_ = false;
    std::vector<ComposerAttachment> shownAttachments_;
    std::vector<sigc::connection> connections_;
    sigc::connection front_;
    // The front canvas whose next revision the chip's help text follows.
    std::weak_ptr<CanvasSession> followed_;
    sigc::connection revision_;

    const std::vector<ComposerAttachment>& attachments() const;
    CanvasSession* frontCanvas() const;
    void followProject();
    void refresh();
    void refreshAttachments();
    void refreshCanvasChip();
    void setFocused(bool focused);
    bool keyPressed(guint keyval, Gdk::ModifierType modifiers);
};

}  // namespace lumbra
