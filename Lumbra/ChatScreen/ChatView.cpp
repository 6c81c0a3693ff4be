#include "ChatScreen/ChatView.h"

#include <giomm/simpleactiongroup.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "Agent/ChatMirror.h"
#include "ChatScreen/AssistantText.h"
#include "ChatScreen/ChatTitleBar.h"
#include "ChatScreen/ChatViewStyle.h"
#include "ChatScreen/Composer.h"
#include "ChatScreen/NoticeRow.h"
#include "ChatScreen/PermissionCard.h"
#include "ChatScreen/TranscriptView.h"
#include "ChatScreen/WaitingMessages.h"
#include "ChatScreen/WorkingRow.h"
#include "Components/Hairline.h"
#include "Model/AppModel.h"

#include <giomm/simpleactiongroup.h>

namespace lumbra {

ChatView::Tail ChatView::tail(const ChatLog& log, bool isWorking) {
    if (log.streaming() && !log.streaming()->empty()) return Tail::streaming;
    if (isWorking && !log.hasPending()) return Tail::working;
    return Tail::none;
}

ChatView::ChatView(AppModel& model, std::shared_ptr<ChatMirror> run)
    : Gtk::Box(Gtk::Orientation::VERTICAL), run_(std::move(run)) {
    ChatViewStyle::install();
    add_css_class("chat-view");
    titleBar_ = Gtk::make_managed<ChatTitleBar>(*run_);
    append(*titleBar_);
    append(*Gtk::make_managed<Hairline>());
    transcript_ = Gtk::make_managed<TranscriptView>(*run_);
    append(*transcript_);

    tailBox_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, TranscriptList::rowSpacing);
    tailBox_->add_css_class("chat-tail");
    streaming_ = Gtk::make_managed<AssistantText>();
    working_ = Gtk::make_managed<WorkingRow>();
    startError_ = Gtk::make_managed<NoticeRow>();
    for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{streaming_, working_, startError_}) {
        part->set_visible(false);
        tailBox_->append(*part);
    }
    transcript_->list().setTail(*tailBox_);

    append(*Gtk::make_managed<WaitingMessages>(model.agent(), model.outbox, run_->chat().id));
    composer_ = Gtk::make_managed<Composer>(model, run_);
    append(*composer_);

    log_ = run_->signalLog.connect(sigc::mem_fun(*this, &ChatView::scheduleTail));
    state_ = run_->signalState.connect(sigc::mem_fun(*this, &ChatView::scheduleTail));
    // The person wants to see what they just sent and what comes back.
    composer_->signalSent.connect([this] { transcript_->list().scrollToEnd(); });
    // A link the desktop couldn't open, told by the paragraph it is in.
    auto links = Gio::SimpleActionGroup::create();
    links->add_action_with_parameter(AssistantText::linkFailedAction, Glib::VARIANT_TYPE_STRING,
                                 [&model](const Glib::VariantBase& uri) {
                                           model.showToast(AssistantText::notOpened(
                                               Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(uri).get().raw()));
                                       });
    insert_action_group(AssistantText::linkActions, links);
    // A card answered from the keyboard hands the focus on, so the next key lands
    // somewhere the person can see.
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("answered", sigc::mem_fun(*this, &ChatView::focusAfterAnswer));
    insert_action_group("chat", actions);
    // A view let go by its parent is disposed before this object's destructor runs, and
    // a disposed widget takes no calls: the frame callback goes while it still can.
    signal_destroy().connect(sigc::mem_fun(*this, &ChatView::stopFollowing));
    refreshTail();
}

ChatView::~ChatView() { stopFollowing(); }

void ChatView::stopFollowing() {
    log_.disconnect();
    state_.disconnect();
    if (tick_ && gobj()) remove_tick_callback(tick_);
    tick_ = 0;
}

void ChatView::focusAfterAnswer() {
    // The first card still waiting, from the top, takes it on its first control; else
    // the message box.
    std::vector<std::pair<float, PermissionCard*>> waiting;
    auto& list = transcript_->list();
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (auto* card = dynamic_cast<PermissionCard*>(&widget)) {
            graphene_point_t origin{0, 0}, at;
            if (card->isWaiting() && card->is_drawable() &&
                gtk_widget_compute_point(GTK_WIDGET(card->gobj()), static_cast<Gtk::Widget&>(list).gobj(), &origin, &at))
                waiting.emplace_back(at.y, card);
            return;
        }
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(list);
    std::ranges::sort(waiting, {}, &std::pair<float, PermissionCard*>::first);
    for (auto& [top, card] : waiting)
        if (card->child_focus(Gtk::DirectionType::TAB_FORWARD)) return;
    composer_->field().grab_focus();
}

bool ChatView::showsStartError() const { return startError_->get_visible(); }

void ChatView::scheduleTail() {
    if (tick_) return;
    if (!get_mapped()) return refreshTail();
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        tick_ = 0;
        refreshTail();
        return false;
    });
}

void ChatView::refreshTail() {
    const auto& log = run_->log();
    shownTail_ = tail(log, run_->isWorking());
    streaming_->set_visible(shownTail_ == Tail::streaming);
    working_->set_visible(shownTail_ == Tail::working);
    if (shownTail_ == Tail::streaming && *log.streaming() != shownStreaming_) {
        // A frame lays out a little new text, so one busy moment never holds up the screen.
        if (streaming_->show(*log.streaming(), AssistantText::bytesPerFrame))
            shownStreaming_ = *log.streaming();
        else
            scheduleTail();
    } else if (shownTail_ != Tail::streaming) {
        shownStreaming_.clear();
    }
    const auto& error = run_->startError();
    startError_->set_visible(bool(error));
    if (error) startError_->show(*error, true);
    tailBox_->set_visible(shownTail_ != Tail::none || error);
}

}  // namespace lumbra
