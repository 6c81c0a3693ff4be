// A stand-in for the chat run until the real one lands: it keeps state and log and
// records the person's messages, without any Claude Code process. Removed when the run
// is merged.
#include "Claude/ChatRun.h"

namespace lumbra {

struct ChatRun::Impl {
    Project project;
    ChatState state;
    ChatLog log;
};

ChatRun::ChatRun(Chat chat, Project project) : impl_(std::make_shared<Impl>()) {
    impl_->project = std::move(project);
    impl_->state.chat = std::move(chat);
}
ChatRun::~ChatRun() = default;
const Project& ChatRun::project() const { return impl_->project; }
const ChatState& ChatRun::state() const { return impl_->state; }
const ChatLog& ChatRun::log() const { return impl_->log; }
ChatStatus ChatRun::status() const { return ChatStatus::of(impl_->log, impl_->state.isWorking); }

void ChatRun::send(std::string_view text) {
    ChatOp op{ChatOp::User{std::string(text)}};
    impl_->log.apply(op);
    if (onUpdate) onUpdate(ChatUpdate{op});
    impl_->state.isWorking = true;
    if (onUpdate) onUpdate(ChatUpdate{impl_->state});
}
void ChatRun::answer(const std::string&, const ClaudePermissionDecision&) {}
void ChatRun::stop() {}
void ChatRun::setPlanMode(bool on) {
    impl_->state.planMode = on;
    if (onUpdate) onUpdate(ChatUpdate{impl_->state});
}
void ChatRun::close() {
    impl_->state.isWorking = false;
    if (onUpdate) onUpdate(ChatUpdate{impl_->state});
}

}  // namespace lumbra
