/*
 * Lists one chat's messages that are still waiting, or that left or failed in a way worth telling.
 * The client's queue and the outbox each announce changes, and either signal runs refresh, which
 * rebuilds the rows from both sources instead of tracking single messages. Both objects are held
 * by reference and must outlive this widget.
 */
#include "ChatScreen/WaitingMessages.h"

#include "ChatScreen/NoticeRow.h"
#include "Model/AgentClient.h"
#include "Model/ChatOutbox.h"
#include "Support/Characters.h"
#include "Tokens/Spacing.h"

namespace lumbra {

namespace {
constexpr std::size_t longestShown = 120;
}  // namespace

WaitingMessages::WaitingMessages(AgentClient& client, ChatOutbox& outbox, std::string chatID)
    : Gtk::Box(Gtk::Orientation::VERTICAL), client_(client), outbox_(outbox), chatID_(std::move(chatID)) {
    set_spacing(int(Spacing::pt4));
    // In line with the transcript's rows above and the composer below.
    set_margin_start(int(Spacing::pt16));
    set_margin_end(int(Spacing::pt16));
    set_margin_top(int(Spacing::pt8));
    queue_ = client_.queueChanged.connect(sigc::mem_fun(*this, &WaitingMessages::refresh));
    outboxChanged_ = outbox_.changed.connect(sigc::mem_fun(*this, &WaitingMessages::refresh));
    refresh();
}

WaitingMessages::~WaitingMessages() {
    // Disconnected before the members go, so no signal reaches refresh while they are being
    // destroyed.
    queue_.disconnect();
    outboxChanged_.disconnect();
}

// Text without a newline is taken whole, as find then gives npos. "Hi\r\nthere" becomes "Hi" with
// no ellipsis, because the ellipsis marks only a first line that was cut, not further lines left
// out; a first line of 130 characters shows 120 and the ellipsis.
std::string WaitingMessages::notice(std::string_view text, Wait wait) {
    auto line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto shown = characters::prefix(line, longestShown);
    auto cause = wait == Wait::agent      ? "Waiting for Lumbra's agent: "
                 : wait == Wait::canvas   ? "Waiting for the canvas folder: "
                 : wait == Wait::turn     ? "Waiting for the message before it: "
                 : wait == Wait::unmade   ? "Lumbra couldn't make a canvas for it, so it wasn't sent: "
                                          : "The canvas folder didn't answer, so Claude picks the revision: ";
    return cause + std::string(shown) + (shown.size() < line.size() ? "\u2026" : "");
}

// Neither signal says which chat changed, so this also runs for other chats; the chat id filters
// each source.
void WaitingMessages::refresh() {
    while (auto* child = get_first_child()) remove(*child);
    // In the order they will leave: the agent's queue goes first.
    std::vector<std::string> notices;
    for (const auto& text : outbox_.unfilled(chatID_)) notices.push_back(notice(text, Wait::unlisted));
    for (const auto& text : outbox_.unsent(chatID_)) notices.push_back(notice(text, Wait::unmade));
    for (const auto& text : AgentClient::waitingMessages(client_.queued(), chatID_))
        notices.push_back(notice(text, Wait::agent));
    for (const auto& waiting : outbox_.waiting(chatID_))
        notices.push_back(notice(waiting.text, waiting.held ? Wait::canvas : Wait::turn));
    for (const auto& text : notices) {
        auto* row = Gtk::make_managed<NoticeRow>();
        row->show(text, false);
        append(*row);
    }
    set_visible(!notices.empty());
}

}  // namespace lumbra
