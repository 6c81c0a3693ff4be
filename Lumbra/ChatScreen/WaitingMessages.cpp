#include "ChatScreen/WaitingMessages.h"

#include "ChatScreen/NoticeRow.h"
#include "Model/AgentClient.h"
#include "Support/Characters.h"
#include "Tokens/Spacing.h"

namespace lumbra {

namespace {
constexpr std::size_t longestShown = 120;
}  // namespace

WaitingMessages::WaitingMessages(AgentClient& client, std::string chatID)
    : Gtk::Box(Gtk::Orientation::VERTICAL), client_(client), chatID_(std::move(chatID)) {
    set_spacing(int(Spacing::pt4));
    // In line with the transcript's rows above and the composer below.
    set_margin_start(int(Spacing::pt16));
    set_margin_end(int(Spacing::pt16));
    set_margin_top(int(Spacing::pt8));
    queue_ = client_.queueChanged.connect(sigc::mem_fun(*this, &WaitingMessages::refresh));
    refresh();
}

WaitingMessages::~WaitingMessages() { queue_.disconnect(); }

std::string WaitingMessages::notice(std::string_view text) {
    auto line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto shown = characters::prefix(line, longestShown);
    return "Waiting for Lumbra's agent: " + std::string(shown) + (shown.size() < line.size() ? "\u2026" : "");
}

void WaitingMessages::refresh() {
    while (auto* child = get_first_child()) remove(*child);
    auto texts = AgentClient::waitingMessages(client_.queued(), chatID_);
    for (const auto& text : texts) {
        auto* row = Gtk::make_managed<NoticeRow>();
        row->show(notice(text), false);
        append(*row);
    }
    set_visible(!texts.empty());
}

}  // namespace lumbra
