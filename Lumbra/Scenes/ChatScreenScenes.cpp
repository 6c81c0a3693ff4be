/*
 * Makes windows that show a chat transcript in a fixed state, handed out as a list of named
 * scenes. Each scene's callback combines fixture items with the request builders here and passes
 * them to one window class, which loads them into a mirror of its own and sets a transcript view
 * over it. State that is no part of an item, such as an expanded row or a typed reason, is set on
 * the row by a second callback. No window exists until a scene's callback runs.
 */
#include "Scenes/ChatScreenScenes.h"

#include <functional>
#include <memory>

#include "Agent/ChatMirror.h"
#include "ChatScreen/TranscriptView.h"
#include "Scenes/ChatFixtures.h"

namespace lumbra::ChatScreenScenes {

namespace {

using O = std::initializer_list<std::pair<std::string_view, JSONValue>>;
using namespace ChatFixtures;

// A transcript of `items` over a mirror that sends nowhere; `prepare` sets the rows'
// state before they are first shown.
class TranscriptWindow : public Gtk::Window {
public:
    TranscriptWindow(std::vector<ChatItem> items, const std::function<void(TranscriptView&)>& prepare = {})
        : mirror_(Chat{}, Project{}, [](const AgentRequest&) {}) {
        add_css_class("lumbra-ground");
        // Loaded before the view is made, so the view starts from a full mirror and `prepare` can
        // find its rows by position.
        mirror_.load(ChatState{}, ChatLog(std::move(items), std::nullopt, 0));
        auto* view = Gtk::make_managed<TranscriptView>(mirror_);
        if (prepare) prepare(*view);
        set_child(*view);
    }

private:
    ChatMirror mirror_;
};

// `position` counts from 0 and must lie within the transcript: the store returns null past its
// end, and the callers use the result unchecked.
Glib::RefPtr<TranscriptItem> row(TranscriptView& view, guint position) { return view.model().store()->get_item(position); }

// Shared by "tool-card" and "deny-with-reason", so those two scenes differ only in the row's
// state.
ChatItem bashRequest() {
    return permissionItem("perm-1", "Bash", JSONValue::object(O{{"command", "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "
                                                                    "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache && cmake --build build"}}),
                          ChatPermission::State::pending, "Build and run the tests");
}

ChatItem questionsRequest() {
    auto option = [](const char* label, const char* description) {
        return JSONValue::object(O{{"label", label}, {"description", description}});
    };
    // Two questions in one request. The last option, "No", is built without the helper because it
    // has a label but no description, which gives the form both kinds of option.
    return permissionItem(
        "perm-3", "AskUserQuestion",
        JSONValue::object(O{{"questions",
                             JSONValue::array({JSONValue::object(O{{"question", "Which database should the cart use?"},
                                                                   {"options", JSONValue::array({option("SQLite", "One file beside the app"),
                                                                                                 option("Postgres", "The shared server")})}}),
                                               JSONValue::object(O{{"question", "Keep the old checkout?"},
                                                                   {"options", JSONValue::array({option("Yes", "Behind a flag"),
                                                                                                 JSONValue::object(O{{"label", "No"}})})}})})}}));
}

}  // namespace

std::vector<Scene> all() {
    return {
        {"chat-rows", 900, 860,
         [] {
             // The failed test run shows its result.
             return new TranscriptWindow(everyRowKind(), [](TranscriptView& view) { row(view, 3)->state.expanded = true; });
         }},
        {"tool-card", 900, 420,
         [] { return new TranscriptWindow({userItem("user-1", "Build it and run the tests."), bashRequest()}); }},
        {"deny-with-reason", 900, 420,
         [] {
             return new TranscriptWindow({userItem("user-1", "Build it and run the tests."), bashRequest()},
                                         [](TranscriptView& view) {
                                             // Position 1 is the request, after the user's message
                                             // at 0. `card` refers to the store's own row, so the
                                             // changes below reach what the view shows.
                                             auto card = row(view, 1);
                                             card->state.denying = true;
                                             card->state.reason = "Only the unit tests, the build takes too long";
                                         });
         }},
        {"plan-card", 900, 560,
         [] {
             return new TranscriptWindow({userItem("user-1", "Plan the checkout redesign."),
                                          permissionItem("perm-2", "ExitPlanMode", JSONValue::object(O{{"plan", planText(200)}}))});
         }},
        {"questions-form", 900, 620,
         [] {
             return new TranscriptWindow({userItem("user-1", "Set up the cart's storage."), questionsRequest()},
                                         [](TranscriptView& view) {
                                             // Answers are keyed by the question's text, and the
                                             // value is an option's label. Both repeat strings
                                             // from `questionsRequest` and have to change with
                                             // them. The second question gets no entry, so the
                                             // form is half answered.
                                             row(view, 1)->state.answers["Which database should the cart use?"] = "SQLite";
                                         });
         }},
    };
}

}  // namespace lumbra::ChatScreenScenes
