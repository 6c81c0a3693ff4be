// The main window, its sidebar and the Remote Control sheet on a real display, over an
// app model without an agent (its requests wait in the client's queue) unless a test
// starts one.
#include <gtest/gtest.h>

#include <adwaita.h>
#include <gtkmm.h>

#include "App/ModelFixture.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/ChatView.h"
#include "ChatScreen/Composer.h"
#include "Design/DesignDisplay.h"
#include "Model/AgentExecutable.h"
#include "Remote/PairingOffer.h"
#include "Remote/RemoteState.h"
#include "Shell/AppCommands.h"
#include "Shell/ChatRow.h"
#include "Shell/MainColumns.h"
#include "Shell/MainWindow.h"
#include "Shell/ProjectRow.h"
#include "Shell/QRCode.h"
#include "Shell/RemoteControlSheet.h"
#include "Shell/Sidebar.h"
#include "Shell/WindowDialogs.h"
#include "Shell/StatusDot.h"
#include "Toolbox/AddMenu.h"
#include "Toolbox/TabButton.h"
#include "Toolbox/ToolboxColumn.h"
#include "Scenes/ChatFixtures.h"
#include "Toolbox/Toolbox.h"
#include "common/ChildProcess.h"
#include "common/StandInRelay.h"
#include "common/FocusRingCheck.h"
#include "common/LoggedWarnings.h"
#include "common/RingWatch.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

// From <gdk/x11/gdkx.h>, whose X11 macros (Status) would clash with the names below.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace {

template <typename Widget>
std::vector<Widget*> all(Gtk::Widget& root) {
    std::vector<Widget*> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (auto* match = dynamic_cast<Widget*>(&widget)) found.push_back(match);
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(root);
    return found;
}

CardButton* button(Gtk::Widget& root, const std::string& title) {
    for (auto* candidate : all<CardButton>(root))
        if (std::string(candidate->get_label()) == title) return candidate;
    return nullptr;
}

bool hasLabel(Gtk::Widget& root, const std::string& text) {
    for (auto* label : all<Gtk::Label>(root))
        if (std::string(label->get_text()) == text && label->is_drawable()) return true;
    return false;
}

std::string boundsText(Gtk::Widget& widget) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(widget.get_root()->gobj()), &bounds)) return "nowhere";
    return std::to_string(int(bounds.origin.x)) + "," + std::to_string(int(bounds.origin.y)) + " " +
           std::to_string(int(bounds.size.width)) + " x " + std::to_string(int(bounds.size.height));
}

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// A pointer click at the centre of `widget`, through the display, as a person makes it.
bool clickOn(Gtk::Widget& widget) {
    auto* native = widget.get_native();
    graphene_point_t centre{float(widget.get_width()) / 2, float(widget.get_height()) / 2}, inNative;
    if (!native || !gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native->gobj()), &centre, &inNative)) return false;
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native->gobj(), &dx, &dy);
    auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(native->gobj()));
    ChildProcess tool({"/usr/bin/xdotool", "mousemove", "--sync", "--window", std::to_string(xid),
                       std::to_string(int(inNative.x + dx)), std::to_string(int(inNative.y + dy)), "click", "1"},
                      environmentWith({}));
    auto status = tool.waitFor(eventWait);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Keys as a person types them, through the X server to the window that has the keyboard.
bool pressKeys(const std::string& keys) {
    ChildProcess tool({"/usr/bin/xdotool", "key", "--delay", "30", keys}, environmentWith({}));
    auto status = tool.waitFor(eventWait);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// What draws a text's ring: the field round it (an entry, the field chrome or a box that
// plays a field); any other control draws its own.
Gtk::Widget& fieldFrame(Gtk::Widget& stop) {
    if (!dynamic_cast<Gtk::Text*>(&stop) && !dynamic_cast<Gtk::TextView*>(&stop)) return stop;
    Gtk::Widget* entry = nullptr;
    for (auto* up = stop.get_parent(); up; up = up->get_parent()) {
        if (up->has_css_class("field-chrome") || up->has_css_class("focus-ring-within") || up->has_css_class("composer"))
            return *up;
        if (!entry && dynamic_cast<Gtk::Entry*>(up)) entry = up;
    }
    return entry ? *entry : stop;
}

template <typename Case>
std::vector<Case> queued(AgentClient& client) {
    std::vector<Case> out;
    for (const auto& request : client.queued())
        if (const auto* c = request.as<Case>()) out.push_back(*c);
    return out;
}

std::vector<RemoteCommand> remoteCommands(AgentClient& client) {
    std::vector<RemoteCommand> out;
    for (const auto& remote : queued<AgentRequest::Remote>(client)) out.push_back(remote.command);
    return out;
}

// The main window over a fixture's model; the chat column counts the chat views it made.
struct WindowFixture : ModelFixture {
    bool gtk = (startDesignDisplay(), true);
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> chatViews;

    // `firstFrame` runs as the window's first frame has been drawn.
    MainWindow& open(int width = 1280, int height = 800, std::function<void(MainWindow&)> firstFrame = {}) {
        if (!model) start();
        window = std::make_unique<MainWindow>(
            *model, AppCommands::MainMenu::make().root,
            MainWindow::Columns{[this](std::shared_ptr<ChatMirror> run) -> Gtk::Widget* {
                                    chatViews.push_back(run->chat().id);
                                    return Gtk::make_managed<ChatView>(*model, std::move(run));
                                },
                                ToolboxColumn::make});
        window->set_default_size(width, height);
        if (firstFrame)
            window->signal_realize().connect([this, firstFrame] {
                auto drawn = std::make_shared<sigc::connection>();
                *drawn = window->get_frame_clock()->signal_paint().connect(
                    [this, firstFrame, drawn] {
                        drawn->disconnect();
                        firstFrame(*window);
                    },
                    true);
            });
        window->present();
        // A frame more than the first: what the first frame's layout queued is laid out.
        EXPECT_TRUE(drawn(GTK_WIDGET(window->gobj())) && nextFrame(GTK_WIDGET(window->gobj())));
        return *window;
    }
    // A project with one chat, stored, the model started and the chat selected.
    std::pair<Project, Chat> selectChat() {
        auto project = this->project("shop", 1.7e9);
        auto chat = ModelFixture::chat(project, "Fix the total", 1.7e9);
        store({project}, {chat});
        start();
        model->selectProject(project);
        model->selectedChatID.set(chat.id);
        return {project, chat};
    }
    ~WindowFixture() {
        if (window) window->destroy();
        settle(50ms);
    }
};

}  // namespace

TEST(MainWindow, LaysOutItsColumnsAndGivesTheWholeWindowToTheToolboxInFullScreen) {
    WindowFixture f;
    auto& window = f.open();
    auto& sidebar = window.sidebar();
    auto& chat = window.chatColumn();
    EXPECT_EQ(boundsIn(sidebar, window).size.width, 248);
    EXPECT_EQ(boundsIn(sidebar, window).origin.y, 0) << "the columns reach the window's top edge";
    auto expected = MainColumns::widths(window.get_child()->get_width(), false);
    EXPECT_EQ(boundsIn(chat, window).size.width, expected.chat);
    EXPECT_EQ(expected.chat, expected.toolbox) << "at the default size the two share alike";
    int minimumWidth = 0, minimumHeight = 0, ignored = 0;
    window.get_child()->measure(Gtk::Orientation::HORIZONTAL, -1, minimumWidth, ignored, ignored, ignored);
    window.get_child()->measure(Gtk::Orientation::VERTICAL, -1, minimumHeight, ignored, ignored, ignored);
    EXPECT_EQ(minimumWidth, 1024);
    EXPECT_EQ(minimumHeight, 640);

    auto* toolbox = chat.get_next_sibling()->get_next_sibling();
    f.model->isToolboxFullScreen.set(true);
    runLoopUntil([&] {
        return !sidebar.get_mapped() && !chat.get_mapped() && boundsIn(*toolbox, window).origin.x == 80 &&
               boundsIn(*toolbox, window).size.width == window.get_child()->get_width() - 80;
    });
    EXPECT_FALSE(sidebar.get_mapped());
    EXPECT_FALSE(chat.get_mapped());
    auto bounds = boundsIn(*toolbox, window);
    EXPECT_EQ(bounds.origin.x, 80);
    EXPECT_EQ(bounds.size.width, window.get_child()->get_width() - 80);
    f.model->isToolboxFullScreen.set(false);
    runLoopUntil([&] {
        return sidebar.get_mapped() && boundsIn(sidebar, window).size.width == 248 &&
               boundsIn(*toolbox, window).size.width <= 600;
    });
    EXPECT_TRUE(sidebar.get_mapped());
    EXPECT_EQ(boundsIn(sidebar, window).size.width, 248);
    EXPECT_LE(boundsIn(*toolbox, window).size.width, 600);
}

TEST(MainWindow, TheChatColumnShowsTheEmptyChatOrANewViewForEachSelectedChat) {
    WindowFixture f;
    f.start();
    auto& window = f.open();
    EXPECT_TRUE(hasLabel(window, "Add your first project"));
    EXPECT_TRUE(hasLabel(window, "A project is one git repo. Its chats, canvases and plans live with it."));
    ASSERT_TRUE(button(window, "Add Project\u2026"));
    EXPECT_TRUE(button(window, "Add Project\u2026")->isProminent());

    // "Add Project…" asks for a folder through the model.
    f.dialogs->folders.push_back(f.repository("shop"));
    click(*button(window, "Add Project\u2026"));
    // The folder is looked at on its own thread: the project comes once it has answered.
    ASSERT_TRUE(runLoopUntil([&] { return f.model->workspace->projects.size() == 1; }));
    runLoopUntil([&] { return hasLabel(window, "No chat open") && button(window, "New Chat"); });
    EXPECT_TRUE(hasLabel(window, "No chat open"));
    ASSERT_TRUE(button(window, "New Chat"));
    click(*button(window, "New Chat"));
    auto first = f.model->selectedChat();
    ASSERT_TRUE(first);
    runLoopUntil([&] { return !f.chatViews.empty() && window.chatColumn().shownChatID() == first->id; });
    EXPECT_EQ(f.chatViews, std::vector<std::string>{first->id});
    EXPECT_EQ(window.chatColumn().shownChatID(), first->id);

    // Another chat gets a view of its own; coming back makes a new one from the same
    // mirror, and the agent was asked to open each chat once.
    auto project = *f.model->selectedProject();
    auto second = ModelFixture::chat(project, "second", 1.76e9);
    f.model->workspace.change([&](Workspace& w) { w.update(second); });
    f.model->selectedChatID.set(second.id);
    f.model->selectedChatID.set(first->id);
    runLoopUntil([&] { return f.chatViews.size() >= 3; });
    EXPECT_EQ(f.chatViews, (std::vector<std::string>{first->id, second.id, first->id}));
    EXPECT_EQ(queued<AgentRequest::Open>(f.model->agent()).size(), 2u);
    EXPECT_EQ(f.model->agent().mirrors().size(), 2u);

    // Deleting the selected chat shows the empty chat again.
    f.model->selectedChatID.set(std::nullopt);
    runLoopUntil([&] { return !window.chatColumn().shownChatID() && hasLabel(window, "No chat open"); });
    EXPECT_FALSE(window.chatColumn().shownChatID());
    EXPECT_TRUE(hasLabel(window, "No chat open"));
}

// Chat views come and go while their chats stream and the sidebar's statuses change: a
// view that goes while it still awaits its next frame leaves without touching its
// disposed widget (this suite runs with GTK criticals fatal).
TEST(MainWindow, SwitchingProjectsRapidlyWhileChatsStreamLeavesEveryViewQuietly) {
    WindowFixture f;
    std::vector<Project> projects;
    std::vector<Chat> chats;
    for (int i = 0; i < 3; ++i) {
        projects.push_back(f.project("project" + std::to_string(i), 1.7e9 + i));
        chats.push_back(ModelFixture::chat(projects.back(), "chat " + std::to_string(i), 1.7e9 + i));
    }
    f.store(projects, chats);
    auto& window = f.open();
    auto& agent = f.model->agent();
    for (int round = 0; round < 30; ++round) {
        f.model->selectProject(projects[std::size_t(round) % projects.size()]);
        auto chatID = f.model->selectedChatID.get();
        ASSERT_TRUE(chatID);
        auto mirror = agent.mirrors().at(*chatID);
        ASSERT_TRUE(window.chatColumn().get_mapped());
        // The streamed text waits for the view's next frame, which a quick switch beats.
        mirror->load(ChatState{mirror->chat(), true, false, std::nullopt},
                     ChatLog({}, "Streaming " + std::to_string(round), 0));
        agent.statuses.change([&](std::map<std::string, ChatStatus>& all) {
            for (const auto& chat : chats) all[chat.id] = (round + int(all.size())) % 2 ? ChatStatus::working : ChatStatus::asking;
        });
        // Now and then the views get their frame, so some stream and some are beaten.
        if (round % 5 == 4) ASSERT_TRUE(nextFrame(GTK_WIDGET(window.gobj())));
        else g_main_context_iteration(nullptr, false);
    }
    runLoopUntil([&] { return window.chatColumn().shownChatID() == chats[29 % chats.size()].id; });
    EXPECT_EQ(window.chatColumn().shownChatID(), chats[29 % chats.size()].id);
    EXPECT_GE(f.chatViews.size(), 29u);
}

// Each project switch makes the chat column's view and the toolbox column's strip anew,
// with a new add menu, over toolboxes that stay: alpha, beta and alpha again by clicks in
// the sidebar. The views gone leave no handler on beta's toolbox or alpha's, and a click
// on alpha's add menu, which lists alpha's folder again, opens it; the menus gone hear
// nothing of that listing, nor of those that come later.
TEST(MainWindow, TheAddMenuOpensAfterTheProjectsWereSwitchedToAndFro) {
    WindowFixture f;
    auto alpha = f.project("alpha", 1.7e9 + 10), beta = f.project("beta", 1.7e9);
    for (const auto& [project, canvas] : {std::pair{&alpha, "Home"}, {&alpha, "Cart"}, {&beta, "Sketch"}})
        CanvasFiles::create(canvas, ProjectFolder(project->path));
    f.store({alpha, beta}, {ModelFixture::chat(alpha, "Fix the total", 1.7e9), ModelFixture::chat(beta, "Draft", 1.7e9)});
    f.start();
    f.model->selectProject(alpha);
    auto& window = f.open();
    auto projectRow = [&](const std::string& name) -> ProjectRow* {
        for (auto* row : all<ProjectRow>(window.sidebar()))
            if (hasLabel(*row, name)) return row;
        return nullptr;
    };
    // The strip shown is the project's once the column has taken the selection in: its
    // tabs are the project's canvases.
    auto shows = [&](const Project& project, std::vector<std::string> canvases) {
        auto tabs = [&] {
            std::vector<std::string> names;
            for (auto* tab : all<TabButton>(window))
                if (tab->is_drawable()) names.push_back(tab->tab().name);
            std::ranges::sort(names);
            return names;
        };
        return runLoopUntil([&] { return f.model->selectedProjectID.get() == project.id && tabs() == canvases; }) &&
               nextFrame(GTK_WIDGET(window.gobj()));
    };
    const std::vector<std::string> alphaCanvases{"Cart", "Home"}, betaCanvases{"Sketch"};
    ASSERT_TRUE(shows(alpha, alphaCanvases));
    for (const auto& [project, canvases] : {std::pair{&beta, &betaCanvases}, {&alpha, &alphaCanvases}}) {
        ProjectRow* row = nullptr;
        ASSERT_TRUE(runLoopUntil([&] { return (row = projectRow(project->name)) && row->is_drawable(); }));
        ASSERT_TRUE(clickOn(*row));
        ASSERT_TRUE(shows(*project, *canvases)) << project->name;
    }
    // What listens to a toolbox: the views of the strip on screen, and nothing of beta's.
    auto listeners = [&](const Project& project) {
        auto& box = f.model->toolbox(project);
        return std::vector<std::size_t>{box.tabs.changed.size(), box.front.changed.size(), box.relisted.size(),
                                        box.canvasSessionMade.size()};
    };
    EXPECT_EQ(listeners(beta), (std::vector<std::size_t>{0, 0, 0, 0}));
    EXPECT_EQ(f.model->toolbox(alpha).relisted.size(), 1u) << "only the add menu on screen hears alpha's listings";

    auto& toolbox = f.model->toolbox(alpha);
    int listings = 0;
    auto listed = toolbox.relisted.connect([&] { ++listings; });
    auto* add = all<AddMenu>(window).front();
    ASSERT_TRUE(clickOn(*add));
    EXPECT_TRUE(runLoopUntil([&] { return add->get_popover()->get_mapped() && listings > 0; }));
    EXPECT_EQ(toolbox.unopenedCanvases(), std::vector<std::string>{});
    // Listings that come while the menu is shut, and those of the other project, too.
    ASSERT_TRUE(pressKeys("Escape"));
    ASSERT_TRUE(runLoopUntil([&] { return !add->get_popover()->get_visible(); }));
    EXPECT_TRUE(ModelFixture::relisted(toolbox));
    EXPECT_TRUE(ModelFixture::relisted(f.model->toolbox(beta)));
    listed.disconnect();
}

// Tab from the message box goes round the whole window and back to it: every stop is a
// control on screen (no text, no scroll area), and every one shows its ring, a text field
// round its frame.
TEST(MainWindow, EveryTabStopOfAPopulatedWindowIsAControlOnScreenWithARing) {
    WindowFixture f;
    auto [project, chat] = f.selectChat();
    f.model->toolbox(project).open(ToolboxTab::library());
    auto& window = f.open();
    auto mirror = f.model->agent().mirrors().at(chat.id);
    auto items = ChatFixtures::everyRowKind();
    items.push_back(ChatFixtures::permissionItem("perm-1", "Bash", JSONValue::object({{"command", "npm test"}})));
    mirror->load(ChatState{mirror->chat(), false, false, std::nullopt}, ChatLog(items, std::nullopt, 1));
    Gtk::TextView* field = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
        // The message box, not one of the transcript's code blocks.
        field = nullptr;
        for (auto* view : all<Gtk::TextView>(window))
            for (auto* up = view->get_parent(); up; up = up->get_parent())
                if (dynamic_cast<Composer*>(up)) field = view;
        return field && field->has_focus() && button(window, "Allow") && button(window, "Allow")->is_drawable();
    }, eventWait));

    // The pointer rests away from the window: moving over it hides the ring, as it should.
    ChildProcess away({"/usr/bin/xdotool", "mousemove", "4000", "4000"}, environmentWith({}));
    ASSERT_TRUE(away.waitFor(eventWait));
    std::vector<std::string> stops;
    Gtk::Widget* previous = field;
    for (int presses = 0; presses < 100; ++presses) {
        ASSERT_TRUE(pressKeys("Tab"));
        ASSERT_TRUE(runLoopUntil([&] { return window.get_focus() && window.get_focus() != previous; }))
            << "Tab left the focus on " << G_OBJECT_TYPE_NAME(previous->gobj()) << " after " << stops.size() << " stops";
        auto* stop = window.get_focus();
        previous = stop;
        if (stop == field) break;
        std::string type = G_OBJECT_TYPE_NAME(stop->gobj());
        if (auto* named = dynamic_cast<Gtk::Button*>(stop); named && !named->get_label().empty())
            type += " " + named->get_label();
        stops.push_back(type);
        SCOPED_TRACE(type);
        EXPECT_TRUE(stop->is_drawable()) << "a stop on screen";
        bool text = dynamic_cast<Gtk::Text*>(stop) || dynamic_cast<Gtk::TextView*>(stop);
        EXPECT_TRUE(dynamic_cast<Gtk::Button*>(stop) || text) << "a control";
        EXPECT_TRUE(runLoopUntil([&] { return showsFocusRing(fieldFrame(*stop)); }, eventWait))
            << "with its ring: stop " << stops.size() << " at " << boundsText(*stop) << " in "
            << window.get_width() << " x " << window.get_height() << (stop->has_visible_focus() ? "" : ", focus not visible");
    }
    EXPECT_EQ(window.get_focus(), field) << "the cycle comes back to the message box";
    EXPECT_TRUE(runLoopUntil([&] { return showsFocusRing(fieldFrame(*field)); }, eventWait)) << "the message box with its ring";
    EXPECT_GE(stops.size(), 4u) << testing::PrintToString(stops);
    std::printf("Tab stops: %s\n", testing::PrintToString(stops).c_str());
}

// A window manager that ignores size hints, as tiling ones do, or none at all, gives the
// window less than its minimum, even less than its frame: every part lays out in what it
// is given, whatever tab is in front, with the toolbox beside the chat or full screen,
// and GTK logs no warning.
TEST(MainWindow, AWindowGivenLessThanItsMinimumLaysOutWithoutWarnings) {
    WindowFixture f;
    auto [project, chat] = f.selectChat();
    auto& window = f.open();
    auto& toolbox = f.model->toolbox(project);
    auto& child = *window.get_child();
    auto* toolboxColumn = window.chatColumn().get_next_sibling()->get_next_sibling();
    LoggedWarnings warnings;
    std::vector<std::function<void()>> fronts = {
        [] {},
        [&] { toolbox.open(ToolboxTab::browser()); },
        [&] { toolbox.open(ToolboxTab::library()); },
        [&] {
            toolbox.newCanvas("");
            ASSERT_TRUE(runLoopUntil([&] { return toolbox.front.get() == ToolboxTab::canvas("Canvas"); }));
        },
    };
    const std::pair<int, int> sizes[] = {{500, 400}, {1023, 639}, {300, 200}, {1, 1}};
    for (std::size_t front = 0; front < fronts.size(); ++front) {
        fronts[front]();
        for (bool fullScreen : {false, true}) {
            f.model->isToolboxFullScreen.set(fullScreen);
            for (auto [width, height] : sizes) {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", front " +
                             std::to_string(front) + (fullScreen ? ", full screen" : ""));
                ASSERT_TRUE(nextFrame(GTK_WIDGET(window.gobj())));
                window.size_allocate(Gtk::Allocation(0, 0, width, height), -1);
                EXPECT_EQ(warnings.take(), std::vector<std::string>{});
                child.size_allocate(Gtk::Allocation(0, 0, width, height), -1);
                EXPECT_EQ(child.get_width(), width);
                EXPECT_EQ(warnings.take(), std::vector<std::string>{});
                // Laid out as at the columns' least width, the window cutting off the rest.
                auto bounds = boundsIn(*toolboxColumn, window);
                EXPECT_EQ(bounds.origin.x + bounds.size.width, std::max<double>(width, MainColumns::minimumWidth(fullScreen)));
            }
        }
    }
    f.model->isToolboxFullScreen.set(false);
    // The window then lays out at its own size again.
    ASSERT_TRUE(nextFrame(GTK_WIDGET(window.gobj()), 2));
    EXPECT_GE(child.get_width(), 1024);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{});
}

// A dialog closed by a key gives the keyboard back to the control under it (the main
// menu, which opened it) with its ring, once the window has the keyboard again; closed by
// a click, without.
TEST(MainWindow, ADialogClosedByAKeyLeavesTheRingWhereTheKeyboardComesBack) {
    WindowFixture f;
    auto& window = f.open();
    Gtk::MenuButton* menu = nullptr;
    for (auto* button : all<Gtk::MenuButton>(window))
        if (button->has_css_class("main-menu")) menu = button;
    ASSERT_TRUE(menu);
    WindowDialogs dialogs([&]() -> Gtk::Window* { return &window; });
    auto dialogActive = [&] {
        auto* windows = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
            auto* other = GTK_WINDOW(g_list_model_get_item(windows, i));
            g_object_unref(other);
            if (other != GTK_WINDOW(window.gobj()) && gtk_window_is_active(other)) return true;
        }
        return false;
    };
    struct Case {
        const char* how;
        std::function<void()> open;
        std::function<bool()> close;
        bool byKey;
    } cases[] = {
        {"the sheet, by Escape", [&] { f.model->showsRemote.set(true); }, [] { return pressKeys("Escape"); }, true},
        {"the sheet, by a click on Done", [&] { f.model->showsRemote.set(true); },
         [&] { return window.sheet() && clickOn(all<RemoteControlSheet>(*window.sheet()).at(0)->doneButton()); }, false},
        {"the folder chooser, by Escape",
         [&] { dialogs.chooseFolder({"Add Project", "Pick a folder"}, [](std::optional<std::filesystem::path>) {}); },
         [] { return pressKeys("Escape"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        menu->grab_focus();
        c.open();
        ASSERT_TRUE(runLoopUntil(dialogActive, eventWait));
        // The person reads the dialog: whatever ring the window showed has gone.
        ASSERT_TRUE(runLoopUntil([&] { return !window.get_focus_visible(); }));
        RingWatch ring(window, RingWatch::on(window, *menu));
        ASSERT_TRUE(c.close());
        ASSERT_TRUE(runLoopUntil([&] { return !dialogActive(); }));
        // What the desktop does as a dialog goes; the test's display has no window manager.
        auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window.gobj())));
        ChildProcess focus({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(xid)}, environmentWith({}));
        ASSERT_TRUE(focus.waitFor(eventWait));
        ASSERT_TRUE(runLoopUntil([&] { return window.is_active(); }));
        EXPECT_TRUE(window.get_focus() && window.get_focus()->is_ancestor(*menu));
        if (c.byKey)
            EXPECT_TRUE(ring.waitSeen());
        else
            EXPECT_FALSE(ring.seen());
    }
}

// Every key that closes a dialog hands the keyboard to a control of the window under it,
// with its ring, and nothing stands in for a window manager giving the window the
// keyboard back: the folder chooser of Ctrl+O closed by Escape and by Return (whose new
// project replaces the add button that had the keyboard), the chooser's Return on a
// folder that is no repository, which hands the keyboard to the question that follows,
// and the Remote Control sheet opened by a click on the sidebar's line and closed by
// Escape.
TEST(MainWindow, AKeyThatClosesADialogHandsTheKeyboardToAControlWithItsRing) {
    WindowFixture f;
    f.realDialogs = std::make_shared<WindowDialogs>([&f]() -> Gtk::Window* { return f.window.get(); });
    f.start();
    f.addRepository("shop");
    auto added = f.repository("blog");
    auto plain = f.home.path() / "notes";
    std::filesystem::create_directories(plain);
    auto& window = f.open();
    ASSERT_TRUE(runLoopUntil([&] { return !all<AddMenu>(window).empty(); }));
    Gtk::MenuButton* menu = nullptr;
    for (auto* button : all<Gtk::MenuButton>(window))
        if (button->has_css_class("main-menu")) menu = button;
    ASSERT_TRUE(menu);
    Gtk::Button* remoteLine = nullptr;
    for (auto* label : all<Gtk::Label>(window.sidebar()))
        if (std::string(label->get_text()).starts_with("Remote Control"))
            for (auto* up = label->get_parent(); up && !remoteLine; up = up->get_parent())
                remoteLine = dynamic_cast<Gtk::Button*>(up);
    ASSERT_TRUE(remoteLine);

    // Ctrl+O as the app has it.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string("<Control>o"), Gtk::CallbackAction::create([&](Gtk::Widget&, const Glib::VariantBase&) {
            f.model->addProject();
            return true;
        })));
    window.add_controller(shortcuts);
    auto other = [&]() -> GtkWindow* {
        auto* windows = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
            auto* other = GTK_WINDOW(g_list_model_get_item(windows, i));
            g_object_unref(other);
            if (other != GTK_WINDOW(window.gobj()) && gtk_widget_get_visible(GTK_WIDGET(other))) return other;
        }
        return nullptr;
    };
    auto describe = [&] {
        auto* focus = window.get_focus();
        std::string out = focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "nothing";
        if (auto* named = dynamic_cast<Gtk::Button*>(focus); named && !named->get_label().empty())
            out += " " + named->get_label();
        if (focus && focus->is_ancestor(*menu)) out += " (the main menu)";
        if (focus && !all<AddMenu>(window).empty() && focus->is_ancestor(*all<AddMenu>(window).front())) out += " (+)";
        out += window.is_active() ? ", window active" : ", window not active";
        out += window.get_focus_visible() ? ", ring" : ", no ring";
        return out;
    };

    struct Case {
        const char* how;
        std::function<bool()> open;
        std::function<bool()> close;
        Gtk::Widget* landsOn;  // where the keyboard comes back; any control when none
    };
    auto add = [&] { return all<AddMenu>(window).front(); };
    // Return in the chooser on `folder`.
    auto choose = [&](const std::filesystem::path& folder) {
        auto file = Gio::File::create_for_path(folder.string());
        GError* error = nullptr;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(other()), file->gobj(), &error);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (error) g_error_free(error);
        return pressKeys("Return");
    };
    std::vector<Case> cases = {
        {"the folder chooser, by Escape",
         [&] { return add()->grab_focus() && pressKeys("ctrl+o"); }, [] { return pressKeys("Escape"); }, add()},
        {"the folder chooser, by Return on a new project",
         [&] { return add()->grab_focus() && pressKeys("ctrl+o"); }, [&] { return choose(added); }, nullptr},
        {"the folder chooser, by Return on a folder that is no repository, then the question by Return",
         [&] { return add()->grab_focus() && pressKeys("ctrl+o"); },
         [&] {
             // The question comes up in the chooser's place and has the keyboard; its
             // Return runs git init and adds the project.
             auto* chooser = other();
             return choose(plain) &&
                    runLoopUntil([&] { return other() && other() != chooser && gtk_window_is_active(other()); }) &&
                    pressKeys("Return");
         },
         nullptr},
        {"the Remote Control sheet opened by a click, by Escape",
         [&] { return menu->grab_focus() && clickOn(*remoteLine); }, [] { return pressKeys("Escape"); }, menu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(runLoopUntil([&] { return window.is_active(); })) << describe();
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(runLoopUntil([&] { return other() && gtk_window_is_active(other()); }));
        // The person reads the dialog: whatever ring the window showed has gone.
        ASSERT_TRUE(runLoopUntil([&] { return !window.get_focus_visible(); }));
        RingWatch ring(window, c.landsOn ? RingWatch::on(window, *c.landsOn) : RingWatch::onAControl(window));
        ASSERT_TRUE(c.close());
        ASSERT_TRUE(runLoopUntil([&] { return !other(); }));
        EXPECT_TRUE(runLoopUntil([&] { return window.is_active() && RingWatch::holdsAControl(window); })) << describe();
        if (c.landsOn) {
            EXPECT_TRUE(window.get_focus() && window.get_focus()->is_ancestor(*c.landsOn)) << describe();
        }
        EXPECT_TRUE(ring.waitSeen()) << describe();
    }
    EXPECT_TRUE(runLoopUntil([&] { return f.model->selectedProject()->name == "notes"; }));
    EXPECT_EQ(f.model->workspace->projects.size(), 3u);
}

TEST(MainWindow, TheAlertShowsTheModelsTextUntilOKClearsIt) {
    WindowFixture f;
    auto& window = f.open();
    EXPECT_FALSE(window.alertDialog());
    f.model->alert.set("Couldn't save: disk full");
    auto* dialog = window.alertDialog();
    ASSERT_TRUE(dialog);
    EXPECT_STREQ(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(dialog)), "Lumbra");
    EXPECT_STREQ(adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(dialog)), "Couldn't save: disk full");
    // A newer text goes to the alert on screen.
    f.model->alert.set("git init failed: no git");
    EXPECT_EQ(window.alertDialog(), dialog);
    EXPECT_STREQ(adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(dialog)), "git init failed: no git");
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), "ok");
    runLoopUntil([&] { return !f.model->alert.get() && !window.alertDialog(); });
    EXPECT_FALSE(f.model->alert.get());
    EXPECT_FALSE(window.alertDialog());
    // A new failure shows the alert again; the model clearing it takes it down.
    f.model->alert.set("Couldn't copy Plan: gone");
    ASSERT_TRUE(window.alertDialog());
    f.model->alert.set(std::nullopt);
    runLoopUntil([&] { return !window.alertDialog(); });
    EXPECT_FALSE(window.alertDialog());
}

TEST(MainWindow, TheToastShowsItsTextOverTheWindowAndFades) {
    WindowFixture f;
    auto& window = f.open();
    f.model->toast.set("Copied Checkout to shop");
    auto toasts = withClass(window, "toast");
    ASSERT_EQ(toasts.size(), 1u);
    // The fades run on frames, which a loaded machine draws when it gets to them.
    EXPECT_TRUE(runLoopUntil([&] { return toasts[0]->get_mapped() && toasts[0]->get_opacity() == 1; }, eventWait))
        << toasts[0]->get_opacity();
    EXPECT_TRUE(hasLabel(*toasts[0], "Copied Checkout to shop"));
    EXPECT_FALSE(toasts[0]->get_can_target()) << "it takes no clicks";
    f.model->toast.set(std::nullopt);
    EXPECT_TRUE(runLoopUntil([&] { return !toasts[0]->get_mapped(); }, eventWait));
}

TEST(Sidebar, ItsFirstFrameMakesTheRowsAScreenCanShowAndTheOthersRightAfter) {
    WindowFixture f;
    std::vector<Project> projects;
    for (int i = 0; i < 150; ++i) projects.push_back(f.project("project-" + std::to_string(i), 1000 - i));
    f.store(projects, {});
    int screen = 0;
    std::size_t firstBuilt = 0;
    std::vector<std::string> firstRows;
    auto& window = f.open(1280, 800, [&](MainWindow& window) {
        auto monitors = window.get_display()->get_monitors();
        for (guint i = 0; i < monitors->get_n_items(); ++i) {
            Gdk::Rectangle area;
            std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(i))->get_geometry(area);
            screen = std::max(screen, area.get_height());
        }
        auto built = all<ProjectRow>(window.sidebar());
        firstBuilt = built.size();
        for (auto* row : built)
            if (row->is_drawable()) firstRows.push_back(std::string(row->get_tooltip_text()));
    });
    ASSERT_GT(screen, 0);
    auto screenRows = std::max(rowsOnScreen(screen), rowsOnScreen(800));
    ASSERT_LT(screenRows, projects.size()) << "the fixture has more rows than a screen shows";
    EXPECT_LE(firstBuilt, screenRows);
    EXPECT_GE(firstRows.size(), std::size_t(10)) << "the rows the first frame shows";
    EXPECT_LT(firstRows.size(), firstBuilt) << "the list had rows to spare below its end";
    runLoopUntil([&] { return all<ProjectRow>(window.sidebar()).size() == projects.size(); });
    auto rows = all<ProjectRow>(window.sidebar());
    EXPECT_EQ(rows.size(), projects.size());
    EXPECT_EQ(window.sidebar().rows().size(), projects.size() + 1) << "and the open project's new-chat row";
    // The list stayed at its top: what the first frame showed comes first.
    ASSERT_GE(rows.size(), firstRows.size());
    for (std::size_t i = 0; i < firstRows.size(); ++i) EXPECT_EQ(std::string(rows[i]->get_tooltip_text()), firstRows[i]) << i;
}

TEST(Sidebar, FollowsTheModelAndActsThroughIt) {
    WindowFixture f;
    auto older = f.project("older", 100), recent = f.project("recent", 200);
    auto talk = ModelFixture::chat(recent, "Build the cart", 50), quiet = ModelFixture::chat(recent, "Quiet", 40);
    auto unstarted = ModelFixture::chat(recent, "New chat", 60, false);
    f.store({older, recent}, {talk, quiet, unstarted, ModelFixture::chat(older, "Elsewhere", 70)});
    f.start();
    auto& window = f.open();
    auto& sidebar = window.sidebar();
    ASSERT_EQ(sidebar.rows().size(), 5u) << "two projects, the new-chat row and two started chats";

    // Statuses reach the rows' dots (and what a screen reader says of them).
    f.model->agent().statuses.set({{talk.id, ChatStatus::working}, {quiet.id, ChatStatus::asking}});
    runLoopUntil([&] {
        auto chatRows = all<ChatRow>(sidebar);
        return chatRows.size() == 2 && all<StatusDot>(*chatRows[0])[0]->status() == ChatStatus::working;
    });
    auto projects = all<ProjectRow>(sidebar);
    auto chats = all<ChatRow>(sidebar);
    ASSERT_EQ(projects.size(), 2u);
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(all<StatusDot>(*projects[0])[0]->status(), ChatStatus::asking);
    EXPECT_EQ(all<StatusDot>(*chats[0])[0]->status(), ChatStatus::working);
    EXPECT_EQ(all<StatusDot>(*chats[1])[0]->status(), ChatStatus::asking);
    EXPECT_EQ(all<StatusDot>(*projects[1])[0]->status(), ChatStatus::idle);

    // A click on a chat selects it without saving; a click on the other project selects
    // it and brings it to the top.
    auto before = f.saved();
    click(*chats[1]);
    EXPECT_EQ(f.model->selectedChatID.get(), quiet.id);
    EXPECT_EQ(f.saved(), before);
    click(*projects[1]);
    runLoopUntil([&] { return sidebar.rows().front().project.id == older.id; });
    EXPECT_EQ(f.model->selectedProjectID.get(), older.id);
    EXPECT_EQ(sidebar.rows().front().project.id, older.id);

    // The chat row's menu deletes the chat; the project row's removes the project.
    click(*all<ProjectRow>(sidebar)[1]);
    ASSERT_TRUE(runLoopUntil(
        [&] { return f.model->selectedProjectID.get() == recent.id && all<ChatRow>(sidebar).size() == 2; }));
    auto* row = all<ChatRow>(sidebar)[0];
    EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(row->gobj()), "row.delete", nullptr));
    runLoopUntil([&] { return f.saved().chats.size() == 3; });
    EXPECT_EQ(f.saved().chats.size(), 3u);
    for (const auto& stored : f.saved().chats) EXPECT_NE(stored.id, talk.id);
    EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(all<ProjectRow>(sidebar)[0]->gobj()), "row.remove", nullptr));
    runLoopUntil([&] { return f.saved().projects.size() == 1; });
    EXPECT_EQ(f.saved().projects, std::vector<Project>{f.model->workspace->projects});
    EXPECT_EQ(f.model->workspace->projects.size(), 1u);
}

TEST(Sidebar, TheFooterSumsUpRemoteControlAndOpensItsSheet) {
    WindowFixture f;
    auto& window = f.open();
    auto& sidebar = window.sidebar();
    EXPECT_TRUE(hasLabel(sidebar, "Remote Control \u00B7 off"));
    EXPECT_TRUE(hasLabel(sidebar, "Claude Code \u00B7 your plan"));
    RemoteStatus remote;
    remote.enabled = true;
    remote.linked = true;
    remote.phones = {{"A", "Ana's iPhone", Date::now(), "", ""}};
    f.model->agent().remote.set(remote);
    EXPECT_TRUE(hasLabel(sidebar, "Remote Control \u00B7 Ana's iPhone"));
    for (auto* candidate : all<Gtk::Button>(sidebar))
        if (hasLabel(*candidate, "Remote Control \u00B7 Ana's iPhone")) click(*candidate);
    EXPECT_TRUE(f.model->showsRemote.get());
}

TEST(RemoteControlSheet, ShowsTheReportedStatusAndSendsEveryChangeAsACommand) {
    WindowFixture f;
    auto& window = f.open();
    f.model->showsRemote.set(true);
    runLoopUntil([&] {
        return window.sheet() && !all<RemoteControlSheet>(*window.sheet()).empty() &&
               frameSize(*all<RemoteControlSheet>(*window.sheet())[0]).first == 480;
    });
    auto* sheetWindow = window.sheet();
    ASSERT_TRUE(sheetWindow);
    EXPECT_TRUE(sheetWindow->get_modal());
    auto& sheet = *all<RemoteControlSheet>(*sheetWindow)[0];
    EXPECT_EQ(remoteCommands(f.model->agent()), std::vector<RemoteCommand>{RemoteCommand{RemoteCommand::Status{}}})
        << "showing the sheet asks for the status";
    EXPECT_EQ(std::string(sheet.relayField().get_text()), defaultRelayURL()) << "before any report";
    EXPECT_EQ(frameSize(sheet).first, 480);
    auto* toggle = all<Gtk::Switch>(sheet)[0];
    EXPECT_FALSE(toggle->get_active());
    EXPECT_FALSE(button(sheet, "Show a Pairing Code"));

    // Return in the relay field does nothing while Remote Control is off; the switch
    // sends the field's text as typed.
    sheet.relayField().set_text("relay.example.org");
    g_signal_emit_by_name(sheet.relayField().gobj(), "activate");
    EXPECT_EQ(remoteCommands(f.model->agent()).size(), 1u);
    toggle->set_active(true);
    EXPECT_EQ(remoteCommands(f.model->agent()).back(),
              (RemoteCommand{RemoteCommand::Enable{"relay.example.org"}}));
    EXPECT_FALSE(toggle->get_state()) << "the switch shows only what the agent reports";

    // The agent's answer: on, not linked, no offer. The field keeps what was typed.
    RemoteStatus remote;
    remote.enabled = true;
    remote.relayURL = "wss://relay.example.org";
    remote.problem = "The relay can't be reached.";
    f.model->agent().remote.set(remote);
    runLoopUntil([&] { return toggle->get_state() && button(sheet, "Show a Pairing Code"); });
    EXPECT_TRUE(toggle->get_state());
    EXPECT_EQ(std::string(sheet.relayField().get_text()), "relay.example.org");
    EXPECT_TRUE(hasLabel(sheet, "Not linked"));
    EXPECT_TRUE(hasLabel(sheet, "The relay can't be reached."));
    EXPECT_TRUE(hasLabel(sheet, "No iPhone yet."));
    ASSERT_TRUE(button(sheet, "Show a Pairing Code"));
    click(*button(sheet, "Show a Pairing Code"));
    EXPECT_EQ(remoteCommands(f.model->agent()).back(), RemoteCommand{RemoteCommand::NewOffer{}});
    g_signal_emit_by_name(sheet.relayField().gobj(), "activate");
    EXPECT_EQ(remoteCommands(f.model->agent()).back(),
              (RemoteCommand{RemoteCommand::Enable{"relay.example.org"}}));

    // An offer and two phones: the QR row, and "Unpair" sends that phone's id only.
    remote.linked = true;
    remote.problem.reset();
    remote.offer = "lumbra://pair?v=1&n=desk";
    remote.phones = {{"FIRST", "<b>Ana</b>", Date::now().adding(-120), "", ""},
                     {"SECOND", "Test iPhone", Date::now().adding(-86400 * 2), "", ""}};
    f.model->agent().remote.set(remote);
    runLoopUntil([&] { return hasLabel(sheet, "Linked") && button(sheet, "Copy Code"); });
    EXPECT_TRUE(hasLabel(sheet, "Linked"));
    EXPECT_FALSE(button(sheet, "Show a Pairing Code"));
    ASSERT_TRUE(button(sheet, "Copy Code"));
    EXPECT_EQ(std::string(button(sheet, "Copy Code")->get_tooltip_text()), "For the iPhone simulator: paste the code there");
    EXPECT_TRUE(hasLabel(sheet, "<b>Ana</b>")) << "a phone's name is shown as it stands";
    EXPECT_TRUE(hasLabel(sheet, "Paired 2 minutes ago"));
    EXPECT_TRUE(hasLabel(sheet, "Paired 2 days ago"));
    std::vector<CardButton*> unpair;
    for (auto* candidate : all<CardButton>(sheet))
        if (candidate->get_label() == "Unpair") unpair.push_back(candidate);
    ASSERT_EQ(unpair.size(), 2u);
    click(*unpair[1]);
    EXPECT_EQ(remoteCommands(f.model->agent()).back(), (RemoteCommand{RemoteCommand::Unpair{"SECOND"}}));
    toggle->set_active(false);
    EXPECT_EQ(remoteCommands(f.model->agent()).back(), RemoteCommand{RemoteCommand::Disable{}});

    // "Done" closes the sheet through the model; showing it again takes the reported
    // relay address.
    click(sheet.doneButton());
    runLoopUntil([&] { return !f.model->showsRemote.get() && !window.sheet(); });
    EXPECT_FALSE(f.model->showsRemote.get());
    EXPECT_FALSE(window.sheet());
    f.model->showsRemote.set(true);
    runLoopUntil([&] { return window.sheet() && !all<RemoteControlSheet>(*window.sheet()).empty(); });
    ASSERT_TRUE(window.sheet());
    EXPECT_EQ(std::string(all<RemoteControlSheet>(*window.sheet())[0]->relayField().get_text()), "wss://relay.example.org");
    // Closed by the desktop (Escape, the close button): the model hears of it.
    window.sheet()->close();
    runLoopUntil([&] { return !f.model->showsRemote.get() && !window.sheet(); });
    EXPECT_FALSE(f.model->showsRemote.get());
    EXPECT_FALSE(window.sheet());
}

// Remote Control turned off and on again by clicks on the sheet's switch, against a real
// agent and the stand-in relay: the sheet is a window of its own, as tall as what it
// shows each time that changes, so it comes back to the heights it first had.
// A field the keyboard has left shows no selection, only its text.
TEST(RemoteControlSheet, TheRelayFieldDropsItsSelectionWhenTheKeyboardLeaves) {
    WindowFixture f;
    auto& window = f.open();
    f.model->showsRemote.set(true);
    ASSERT_TRUE(runLoopUntil([&] { return window.sheet() && !all<RemoteControlSheet>(*window.sheet()).empty(); }));
    auto& sheet = *all<RemoteControlSheet>(*window.sheet())[0];
    auto& field = sheet.relayField();
    ASSERT_TRUE(runLoopUntil([&] { return field.get_mapped(); }));
    field.grab_focus();
    field.select_region(0, -1);
    int start = 0, end = 0;
    ASSERT_TRUE(field.get_selection_bounds(start, end));
    window.sheet()->child_focus(Gtk::DirectionType::TAB_FORWARD);
    ASSERT_TRUE(runLoopUntil([&] { return !gtk_widget_get_focus_child(GTK_WIDGET(field.gobj())); }));
    EXPECT_FALSE(field.get_selection_bounds(start, end)) << start << ".." << end;
}

TEST(RemoteControlSheet, FitsItsContentAsRemoteControlGoesOffAndOnAgain) {
    StandInRelay relay;
    WindowFixture f;
    LaunchedAgents agents;
    AppModel::Services services;
    services.dialogs = f.dialogs;
    services.agentExecutable = [] { return buildPath("LumbraAgent/lumbra-agent"); };
    services.agent.launch = [&] {
        AgentExecutable::launchDetached(buildPath("LumbraAgent/lumbra-agent"), f.home.path() / "agent.log");
    };
    f.model = AppModel::create(f.saveURL, std::move(services));
    auto& window = f.open();
    ASSERT_TRUE(runLoopUntil([&] { return f.model->agent().isConnected.get(); }, eventWait));
    f.model->showsRemote.set(true);
    ASSERT_TRUE(runLoopUntil([&] { return window.sheet() && drawn(GTK_WIDGET(window.sheet()->gobj())); }));
    auto& sheet = *window.sheet();
    auto& content = *all<RemoteControlSheet>(sheet)[0];
    auto& toggle = *all<Gtk::Switch>(content)[0];
    content.relayField().set_text(relay.address());
    const auto& remote = f.model->agent().remote;
    ASSERT_TRUE(runLoopUntil([&] { return remote.get().has_value(); }, eventWait)) << "the agent answers the sheet";

    // The height the content asks for at the sheet's width.
    auto fitted = [&] {
        int minimum = 0, natural = 0, ignored = 0;
        content.measure(Gtk::Orientation::VERTICAL, 480, minimum, natural, ignored, ignored);
        return natural;
    };
    // The sheet's height once the display has had its say about a new size.
    auto settledHeight = [&] {
        settle(300ms);
        return sheet.get_height();
    };
    // The sheet fits itself to each change once the loop is idle, and a modal sheet is
    // placed anew with its size: a click waits for the sheet to come to rest.
    auto clickWhenAtRest = [&](Gtk::Widget& widget) {
        ASSERT_TRUE(runLoopUntil([&] { return settledHeight() == fitted(); }, eventWait)) << sheet.get_height();
        ASSERT_TRUE(drawn(GTK_WIDGET(widget.gobj())));
        ASSERT_TRUE(clickOn(widget));
    };
    auto turn = [&](bool on) {
        clickWhenAtRest(toggle);
        ASSERT_TRUE(runLoopUntil([&] { return remote.get() && remote.get()->enabled == on; }, eventWait));
        if (on) {
            ASSERT_TRUE(runLoopUntil([&] { return remote.get()->linked; }, eventWait));
            if (!remote.get()->offer) {
                ASSERT_TRUE(runLoopUntil([&] { return button(content, "Show a Pairing Code"); }, eventWait));
                clickWhenAtRest(*button(content, "Show a Pairing Code"));
            }
            ASSERT_TRUE(runLoopUntil([&] { return remote.get()->offer && button(content, "Copy Code"); }, eventWait));
        }
    };

    EXPECT_TRUE(runLoopUntil([&] { return settledHeight() == fitted(); }, eventWait)) << sheet.get_height();
    int closed = sheet.get_height();
    turn(true);
    EXPECT_TRUE(runLoopUntil([&] { return settledHeight() == fitted(); }, eventWait)) << sheet.get_height();
    int first = sheet.get_height();
    EXPECT_GT(first, closed + 168) << "the pairing code is shown";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        turn(false);
        EXPECT_TRUE(runLoopUntil([&] { return settledHeight() == closed; }, eventWait)) << sheet.get_height() << " for " << closed;
        turn(true);
        EXPECT_TRUE(runLoopUntil([&] { return settledHeight() == first; }, eventWait)) << sheet.get_height() << " for " << first;
    }
}

TEST(RemoteControlSheet, ItsQRCodeAsDrawnDecodesToExactlyTheOffersLink) {
    WindowFixture f;
    auto& window = f.open();
    auto link = PairingOffer{"studio-desktop", "kq3D+1X5vC2fUo9y7m4ZQe8aLr0pNsWbTgHiJkE6Yc4=", "Qm8v3xN_t2LkPz7RcYa1Bw",
                             "wss://relay.lumbra.app", "r_4f9c2a7e1b6d3c8f0a5e9b2d7c4f1a6e"}
                    .url();
    RemoteStatus remote;
    remote.enabled = true;
    remote.linked = true;
    remote.offer = link;
    f.model->agent().remote.set(remote);
    f.model->showsRemote.set(true);
    runLoopUntil([&] {
        if (!window.sheet()) return false;
        auto shown = all<QRCode>(*window.sheet());
        return shown.size() == 1 && frameSize(*shown[0]) == std::pair<int, int>{168, 168};
    });
    ASSERT_TRUE(window.sheet());
    auto codes = all<QRCode>(*window.sheet());
    ASSERT_EQ(codes.size(), 1u);
    auto& code = *codes[0];
    EXPECT_EQ(frameSize(code), (std::pair<int, int>{168, 168}));

    // The widget as the renderer draws it, at 1 and 2 pixels per point.
    TempDir folder;
    for (int scale : {1, 2}) {
        auto paintable = Gtk::WidgetPaintable::create(code);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gtk_snapshot_scale(snapshot, static_cast<float>(scale), static_cast<float>(scale));
        gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), snapshot, QRCode::frame, QRCode::frame);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        ASSERT_TRUE(node);
        graphene_rect_t viewport;
        graphene_rect_init(&viewport, 0, 0, static_cast<float>(QRCode::frame * scale), static_cast<float>(QRCode::frame * scale));
        GdkTexture* texture =
            gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.sheet()->gobj())), node, &viewport);
        gsk_render_node_unref(node);
        auto file = folder / ("code-" + std::to_string(scale) + ".png");
        ASSERT_TRUE(gdk_texture_save_to_png(texture, file.c_str()));
        g_object_unref(texture);
        auto out = folder / ("zbar-" + std::to_string(scale) + ".txt");
        ChildProcess zbar({"/usr/bin/zbarimg", "--quiet", "--nodbus", "--raw", "-Sbinary", file.string()},
                          environmentWith({}), out);
        ASSERT_TRUE(zbar.waitFor(eventWait));
        auto decoded = readFile(out);
        if (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
        EXPECT_EQ(decoded, link) << "at scale " << scale;
    }
}
