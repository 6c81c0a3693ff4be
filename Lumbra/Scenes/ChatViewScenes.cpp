#include "Scenes/ChatViewScenes.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <glib.h>

#include <filesystem>
#include <memory>

#include "Agent/ChatMirror.h"
#include "Chat/CanvasFiles.h"
#include "ChatScreen/AssistantText.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/ChatView.h"
#include "ChatScreen/Composer.h"
#include "Model/AppModel.h"
#include "Scenes/ChatFixtures.h"
#include "Scenes/SceneFocus.h"
#include "Scenes/ShellScenes.h"
#include "Shell/MainWindow.h"

namespace lumbra::ChatViewScenes {

namespace {

using namespace ChatFixtures;
using O = std::initializer_list<std::pair<std::string_view, JSONValue>>;

const char* const question = "Add a cart page: a row per product with quantity steppers, and a running total.";

const char* const answer =
    "I'll add the cart page next to the product pages and keep its state in one place.\n\n"
    "**Plan**\n"
    "1. A `CartStore` holding the lines and their quantities, with the total in cents so it never rounds twice.\n"
    "2. `CartPage` rendering a row per line, with steppers that stop at 1 and 99.\n"
    "3. A test for the total with three lines and a discount.\n\n"
    "```ts\nexport function total(lines: CartLine[]): number {\n"
    "  return lines.reduce((sum, line) => sum + line.priceCents * line.quantity, 0);\n}\n```";

struct Turn {
    ChatState state;
    std::vector<ChatItem> items;
    std::optional<std::string> streaming;
};

// The main window with the chat "Build the cart page" of the project "storefront"
// selected, its mirror holding `turn`; `then` gets the chat view.
Gtk::Window* chatWindow(Turn turn, const std::function<void(AppModel&, ChatView&)>& then = {}) {
    auto now = Date::now();
    ShellScenes::Fixture fixture;
    // A folder of its own, so the toolbox can make canvases in it.
    std::unique_ptr<char, decltype(&g_free)> folder(g_dir_make_tmp("lumbra-scene-storefront-XXXXXX", nullptr), g_free);
    auto path = std::filesystem::path(folder ? folder.get() : g_get_tmp_dir()) / "storefront";
    std::filesystem::create_directories(path);
    auto storefront = Project::make(UUID::random(), "storefront", path.string(), now.adding(-86400 * 3));
    auto chat = Chat::make(storefront.id, UUID::random().lowercase(), "Build the cart page", now.adding(-120));
    chat.started = !turn.items.empty();
    auto older = Chat::make(storefront.id, UUID::random().lowercase(), "Why do product images load twice?",
                            now.adding(-86400 * 2));
    older.started = true;
    fixture.workspace.projects = {storefront};
    fixture.workspace.chats = {chat, older};
    fixture.selectedProject = storefront.id;
    fixture.selectedChat = chat.id;
    // The sidebar's dot says what the title bar says.
    auto log = ChatLog(turn.items, turn.streaming, std::int64_t(turn.items.size()));
    if (auto status = ChatStatus::of(log, turn.state.isWorking); status != ChatStatus::idle)
        fixture.statuses[chat.id] = status;
    turn.state.chat = chat;
    AppModel* model = nullptr;
    auto* window = ShellScenes::window(fixture, [&](AppModel& made) {
        model = &made;
        made.agent().mirror(chat, storefront)->load(turn.state, log);
    });
    auto* main = dynamic_cast<MainWindow*>(window);
    auto* view = main ? dynamic_cast<ChatView*>(main->chatColumn().get_first_child()) : nullptr;
    if (model && view && then) then(*model, *view);
    return window;
}

ChatItem doneTool(std::string id, std::string name, O input, std::string result) {
    return toolItem(std::move(id), std::move(name), JSONValue::object(input), ChatTool::State::done, std::move(result));
}

std::vector<ChatItem> finishedTurn() {
    return {userItem("user-1", question),
            doneTool("tool-1", "Read", {{"file_path", "src/products/ProductPage.tsx"}},
                     "export function ProductPage() {}"),
            doneTool("tool-2", "Write", {{"file_path", "src/cart/CartStore.ts"}}, "Written"),
            doneTool("tool-3", "Bash", {{"command", "npm test -- cart"}}, "Tests: 4 passed, 4 total"),
            assistantItem("msg-1", answer)};
}

Gtk::Window* before() {
    return chatWindow({}, [](AppModel&, ChatView& view) { view.composer().setText(question); });
}

Gtk::Window* streaming() {
    Turn turn;
    turn.state.isWorking = true;
    turn.items = {userItem("user-1", question),
                  doneTool("tool-1", "Read", {{"file_path", "src/products/ProductPage.tsx"}},
                           "export function ProductPage() {}")};
    std::string partial = answer;
    turn.streaming = partial.substr(0, partial.find("2. "));
    return chatWindow(turn);
}

Gtk::Window* after() {
    Turn turn;
    turn.items = finishedTurn();
    return chatWindow(turn);
}

Gtk::Window* asking() {
    Turn turn;
    turn.state.isWorking = true;
    turn.items = finishedTurn();
    turn.items.pop_back();
    turn.items.push_back(assistantItem("msg-0", "The cart store is in place. I'll run the whole suite before the page."));
    turn.items.push_back(permissionItem("perm-1", "Bash", JSONValue::object(O{{"command", "npm test"}}),
                                        ChatPermission::State::pending, std::string("Run the whole test suite")));
    return chatWindow(turn);
}

// The same, with the keyboard focus on the amber "Allow": its ring shows.
Gtk::Window* askingFocused() {
    auto* window = asking();
    SceneFocus::whenShown(*window, [](Gtk::Widget& at) {
        auto* button = dynamic_cast<CardButton*>(&at);
        return button && button->get_label() == "Allow";
    });
    return window;
}

// Claude Code ended in the middle of a tool: the run's end of the turn fails the tool
// that was still running and says that Claude stopped.
Gtk::Window* stoppedMidTool() {
    ChatLog log;
    log.apply(ChatOp{ChatOp::User{question}});
    log.apply(ChatOp{ChatOp::Event{{ClaudeEvent::Assistant{
        "msg-1",
        {{ClaudeBlock::Text{"I'll read the product page first, then run the cart tests."}},
         {ClaudeBlock::ToolUse{"tool-1", "Read", JSONValue::object(O{{"file_path", "src/products/ProductPage.tsx"}})}},
         {ClaudeBlock::ToolUse{"tool-2", "Bash", JSONValue::object(O{{"command", "npm test -- cart"}})}}}}}}});
    log.apply(ChatOp{ChatOp::Event{{ClaudeEvent::ToolResult{"tool-1", "export function ProductPage() {}", false}}}});
    log.apply(ChatOp{ChatOp::DropPending{}});
    log.apply(ChatOp{ChatOp::Notice{"Claude stopped: npm ERR! code 137\nnpm ERR! Killed", true}});
    Turn turn;
    turn.items = log.items();
    return chatWindow(turn);
}

Gtk::Window* startError() {
    Turn turn;
    turn.items = {userItem("user-1", question)};
    turn.state.startError =
        "Claude couldn't start: Claude Code isn't installed. Install it from "
        "https://docs.anthropic.com/en/docs/claude-code/setup, then try again.";
    return chatWindow(turn);
}

Gtk::Window* composer() {
    Turn turn;
    turn.state.planMode = true;
    turn.items = finishedTurn();
    return chatWindow(turn, [](AppModel& model, ChatView& view) {
        auto chatID = view.run().chat().id;
        ComposerAttachment button{UUID::random(), "button.checkout", std::string("CartPage.tsx"), Iconoir::cursorPointer,
                                  std::nullopt, "<lumbra-element>\nbutton.checkout\n</lumbra-element>"};
        ComposerAttachment canvas{UUID::random(), "Checkout flow", std::string("pricing-api"), Iconoir::designNib,
                                  std::nullopt, "<lumbra-canvas name=\"Checkout flow\"/>"};
        ComposerAttachment plan{UUID::random(), "Cart redesign", std::nullopt, Iconoir::clipboardCheck, std::nullopt,
                                "<lumbra-plan file=\"cart-redesign.md\"/>"};
        model.attachments.change([&](auto& all) { all[chatID] = {button, canvas, plan}; });
        if (auto project = model.selectedProject()) model.toolbox(*project).newCanvas("Cart");
        view.composer().setText("Make the checkout button the one thing your eye lands on.\nKeep the total beside it.");
    });
}

// A code block whose longest line is 200 characters: it scrolls sideways in its row.
Gtk::Window* longCodeLine() {
    Turn turn;
    std::string line = "const summary = lines.map((line) => `${line.product.name} × ${line.quantity} => ${line.priceCents}`)";
    while (line.size() < 190) line += ".concat([\"=>\"])";
    line = line.substr(0, 199) + ";";
    turn.items = {userItem("user-1", "Print a summary line per cart line."),
                  assistantItem("msg-0", "One line does it; `=>` and `!=` stay as typed:\n\n```ts\n" + line +
                                             "\nif (summary.length != lines.length) throw new Error(\"lost a line\");\n```\n\n"
                                             "The line is long on purpose: it scrolls rather than wraps.")};
    return chatWindow(turn);
}

// The chat working on its answer to `request`, `streamed` of it come so far.
Gtk::Window* answering(const char* request, std::string streamed) {
    Turn turn;
    turn.state.isWorking = true;
    turn.items = {userItem("user-1", request)};
    turn.streaming = std::move(streamed);
    return chatWindow(turn);
}

// An answer still streaming a code block of over 4 KB, a dozen lines of it past the
// first 4 KB: one text, its lines evenly spaced to the end.
Gtk::Window* longCodeBlock() {
    std::string code;
    for (int i = 0; code.size() < 4096 + 12 * 60; ++i) {
        auto n = std::to_string(i);
        code += "export const line" + n + " = price(cart.lines[" + n + "]) * cart.lines[" + n + "].quantity;\n";
    }
    return answering("Show me the whole cart module.",
                     "Here it is, as it stands now:\n\n```ts\n" + code + "```\n\nThat is the whole module.");
}

// A finished answer whose code block is longer than a part of a long answer: the block
// stands whole in one row, its end a dozen lines above the transcript's.
Gtk::Window* longCodeAnswer() {
    std::string code;
    for (int i = 0; code.size() < AssistantText::partBytes + 12 * 60; ++i) {
        auto n = std::to_string(i);
        code += "export const line" + n + " = price(cart.lines[" + n + "]) * cart.lines[" + n + "].quantity;\n";
    }
    Turn turn;
    turn.items = {userItem("user-1", "Show me the whole cart module."),
                  assistantItem("msg-0", "Here it is, as it stands now:\n\n```ts\n" + code + "```\n\nThat is the whole module.")};
    return chatWindow(turn);
}

// A finished answer with a code line of 10 KB (a minified bundle's) between two short
// ones: one line, scrolling sideways with the others.
Gtk::Window* veryLongCodeLine() {
    std::string bundle = "var cart={";
    for (int i = 0; bundle.size() < 10'000; ++i)
        bundle += "line" + std::to_string(i) + ":{price:" + std::to_string(100 + i) + ",quantity:" + std::to_string(i % 7) + "},";
    bundle += "};";
    Turn turn;
    turn.items = {userItem("user-1", "What is in the built bundle?"),
                  assistantItem("msg-0", "The bundle is one line:\n\n```js\n// dist/cart.min.js\n" + bundle +
                                             "\nexport default cart;\n```\n\nIts cart holds every line with its price.")};
    return chatWindow(turn);
}

// An answer streaming one paragraph longer than one label holds, with inline styles: it
// wraps on as one text, a line of it ending where it was cut six lines above the end.
Gtk::Window* longParagraph() {
    std::string paragraph;
    for (int i = 0; paragraph.size() < 4096 + 600; ++i)
        paragraph += "The cart keeps line " + std::to_string(i) + " with its *price* in cents and its `quantity`. ";
    return answering("Tell me everything the cart does.", "In short:\n\n" + paragraph);
}

// A page picture `width` × `height` in the folder `folder`: a banner with a button.
std::string picture(const std::filesystem::path& folder, const char* name, int width, int height) {
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, width, height);
    auto cr = Cairo::Context::create(surface);
    auto gradient = Cairo::LinearGradient::create(0, 0, width, height);
    gradient->add_color_stop_rgb(0, 0.85, 0.78, 0.65);
    gradient->add_color_stop_rgb(1, 0.62, 0.70, 0.63);
    cr->set_source(gradient);
    cr->paint();
    cr->set_source_rgb(0.11, 0.12, 0.13);
    cr->rectangle(width * 0.2, height * 0.35, width * 0.6, height * 0.3);
    cr->fill();
    auto file = (folder / name).string();
    surface->write_to_png(file);
    return file;
}

// Two picked elements with pictures, one wide and one tall, and a toast passing by.
Gtk::Window* pictureChips() {
    Turn turn;
    turn.items = finishedTurn();
    return chatWindow(turn, [](AppModel& model, ChatView& view) {
        std::unique_ptr<char, decltype(&g_free)> made(g_dir_make_tmp("lumbra-scene-pictures-XXXXXX", nullptr), g_free);
        std::filesystem::path folder = made ? made.get() : g_get_tmp_dir();
        auto chatID = view.run().chat().id;
        ComposerAttachment banner{UUID::random(), "header.banner", std::string("1280×96"), Iconoir::cursorPointer,
                                  picture(folder, "banner.png", 1280, 96), "<picked-element name=\"header.banner\">"};
        ComposerAttachment column{UUID::random(), "aside.filters", std::string("240×900"), Iconoir::cursorPointer,
                                  picture(folder, "column.png", 240, 900), "<picked-element name=\"aside.filters\">"};
        model.attachments.change([&](auto& all) { all[chatID] = {banner, column}; });
        model.showToast("Copied Checkout to storefront");
    });
}

// Set once the design below has waited its longest for the canvas folder and left.
bool designLeft = false;

// A design sent while the canvas folder never answers: it leaves after the outbox's
// longest wait naming no revision, so its chip reads "Canvas · Home" alone, and the chat
// tells of it above the composer. Claude has begun on it.
Gtk::Window* designUnlisted() {
    designLeft = false;
    auto request = std::string("Make the checkout button the one thing your eye lands on.\nKeep the total beside it.");
    auto design = [request] {
        return request + "\n\n" + CanvasFiles::designPrompt("Home", ".lumbra/canvas/Home", std::nullopt);
    };
    Turn turn;
    turn.state.isWorking = true;
    turn.items = finishedTurn();
    turn.items.push_back(userItem("user-2", design()));
    turn.streaming = "I'll find the highest revision in `.lumbra/canvas/Home` and design the next one.";
    return chatWindow(turn, [design](AppModel& model, ChatView& view) {
        auto chatID = view.run().chat().id;
        // Already in the transcript: what leaves goes nowhere else.
        model.outbox.hold(chatID, design, [](const std::string&) {});
        model.outbox.changed.connect([&model, chatID] { designLeft = !model.outbox.unfilled(chatID).empty(); });
    });
}

}  // namespace

std::vector<Scene> all() {
    return {{"chat-before", 1280, 800, before},         {"chat-streaming", 1280, 800, streaming},
            {"chat-after", 1280, 800, after},           {"chat-asking", 1280, 800, asking},
            {"chat-asking-focused", 1280, 800, askingFocused, SceneFocus::settled},
            {"chat-start-error", 1280, 800, startError}, {"chat-composer", 1280, 800, composer},
            {"chat-stopped-mid-tool", 1280, 800, stoppedMidTool}, {"chat-code-long-line", 1280, 800, longCodeLine},
            {"chat-code-long-block", 1280, 800, longCodeBlock}, {"chat-long-paragraph", 1280, 800, longParagraph},
            {"chat-code-long-answer", 1280, 800, longCodeAnswer}, {"chat-code-very-long-line", 1280, 800, veryLongCodeLine},
            {"chat-picture-chips", 1280, 800, pictureChips},
            {"chat-design-unlisted", 1280, 800, designUnlisted, [] { return designLeft; }}};
}

}  // namespace lumbra::ChatViewScenes
