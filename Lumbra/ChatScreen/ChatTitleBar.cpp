/*
 * Builds one row of labels from a chat's mirror and keeps it current. The constructor lays out the
 * row, connects both of the mirror's signals to `refresh` and calls it once itself, so the first
 * state shows without waiting for a signal. The project name is read only during construction; the
 * title, plan mode and status are read again on each refresh.
 */
#include "ChatScreen/ChatTitleBar.h"

#include "Agent/ChatMirror.h"
#include "ChatScreen/ChatViewStyle.h"
#include "Components/Dot.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// Cuts a long text with an ellipsis at its end. Callers whose label must stay whole set the
// ellipsize mode back to NONE afterwards, so this has to run before they do.
void style(Gtk::Label& label, const FontToken& font, const DynamicColor& color) {
    label.add_css_class(font.cssClass());
    label.add_css_class(std::string("fg-") + color.name);
    label.set_single_line_mode(true);
    label.set_ellipsize(Pango::EllipsizeMode::END);
    label.set_xalign(0);
}

}  // namespace

// The colour returned here serves twice in `refresh`: it paints the dot, and its name makes the
// text's "fg-" class.
std::optional<ChatTitleBar::Status> ChatTitleBar::statusLabel(ChatStatus status) {
    switch (status.value()) {
        case ChatStatus::idle: return std::nullopt;
        case ChatStatus::working: return Status{"Working", Palette::blueText};
        case ChatStatus::asking: return Status{"Asking", Palette::amberText};
    }
    return std::nullopt;
}

ChatTitleBar::ChatTitleBar(ChatMirror& run)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), run_(run), status_(Gtk::Orientation::HORIZONTAL, 6) {
    ChatViewStyle::install();
    add_css_class("chat-title-bar");
    set_size_request(-1, 44);
    set_margin_start(20);
    set_margin_end(20);
    style(title_, Typography::captionBold, Palette::text);
    // The title gives way first, so the status and the project name stay whole.
    title_.set_hexpand(false);
    append(title_);
    status_.set_valign(Gtk::Align::CENTER);
    // Only the font is set here; the colour class follows the status and is put on in `refresh`.
    statusTitle_.add_css_class(Typography::caption.cssClass());
    status_.append(statusTitle_);
    append(status_);
    style(planMode_, Typography::caption, Palette::amberText);
    planMode_.set_ellipsize(Pango::EllipsizeMode::NONE);
    planMode_.set_text("Plan mode");
    append(planMode_);
    // This empty box takes all the spare width, which pushes the project name to the trailing
    // edge.
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    append(*space);
    style(project_, Typography::caption, Palette::textMuted);
    project_.set_ellipsize(Pango::EllipsizeMode::NONE);
    project_.set_text(run_.project().name);
    append(project_);
    for (auto* label : {&title_, &statusTitle_, &planMode_, &project_}) label->set_valign(Gtk::Align::CENTER);
    state_ = run_.signalState.connect(sigc::mem_fun(*this, &ChatTitleBar::refresh));
    log_ = run_.signalLog.connect(sigc::mem_fun(*this, &ChatTitleBar::refresh));
    refresh();
}

ChatTitleBar::~ChatTitleBar() {
    state_.disconnect();
    log_.disconnect();
}

// The label keeps its last text while the status is hidden, so visibility decides, not the text.
Glib::ustring ChatTitleBar::statusText() const { return status_.get_visible() ? statusTitle_.get_text() : ""; }

void ChatTitleBar::refresh() {
    if (title_.get_text().raw() != run_.chat().title) title_.set_text(run_.chat().title);
    planMode_.set_visible(run_.planMode());
    // The log changes with every streamed word; the label changes only with the status.
    auto status = run_.status();
    // `shownStatus_` starts empty and so equals no status: the first refresh always passes this
    // line, and an idle chat gets its status box hidden.
    if (shownStatus_ == status) return;
    shownStatus_ = status;
    auto label = statusLabel(status);
    status_.set_visible(bool(label));
    if (!label) return;
    // A new dot is made for each status shown, with its colour given at construction; the old one
    // leaves the box first, or dots would pile up.
    if (dot_) status_.remove(*dot_);
    dot_ = Gtk::make_managed<Dot>(label->color, 8);
    dot_->set_valign(Gtk::Align::CENTER);
    status_.prepend(*dot_);
    statusTitle_.set_text(label->title);
    // The previous colour isn't looked up, so both possible classes are taken off. A further
    // colour in `statusLabel` must be listed here too, or its class would stay on.
    for (const auto* color : {&Palette::blueText, &Palette::amberText}) statusTitle_.remove_css_class(std::string("fg-") + color->name);
    statusTitle_.add_css_class(std::string("fg-") + label->color.name);
}

}  // namespace lumbra
