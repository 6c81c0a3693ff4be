#include <gtest/gtest.h>

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "App/ModelFixture.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/WidgetSupport.h"
#include "Styles/AppearanceScope.h"
#include "Pages/PageFrame.h"
#include "Toolbox/BrowserPane.h"
#include "Toolbox/DialogPages.h"
#include "Toolbox/PaneNoticeView.h"
#include "Toolbox/PageDialogView.h"
#include "Toolbox/PageServer.h"
#include "Toolbox/PageSupport.h"
#include "common/HungFolder.h"
#include "common/RingWatch.h"

namespace lumbra::test {
namespace {

constexpr auto light = ColorScheme::light;
constexpr auto dark = ColorScheme::dark;

TEST(BrowserPaneRules, Appearance) {
    struct Case {
        std::optional<ColorScheme> forced;
        ColorScheme app;
        ColorScheme shown;
        std::optional<ColorScheme> afterPress;
    };
    const Case cases[] = {
        {std::nullopt, dark, dark, light},
        {light, dark, light, std::nullopt},
        {std::nullopt, light, light, dark},
        {dark, light, dark, std::nullopt},
        // A forced scheme that the app has come to share: one press forces the other.
        {dark, dark, dark, light},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserPane::shownScheme(c.forced, c.app), c.shown);
        EXPECT_EQ(BrowserPane::toggledScheme(c.forced, c.app), c.afterPress);
    }
    EXPECT_EQ(BrowserPane::appearanceHelp(dark), "Page appearance: dark");
    EXPECT_EQ(BrowserPane::appearanceHelp(light), "Page appearance: light");
    EXPECT_EQ(BrowserPane::appearanceIcon(dark), Iconoir::halfMoon);
    EXPECT_EQ(BrowserPane::appearanceIcon(light), Iconoir::sunLight);
}

TEST(BrowserPaneRules, ToolbarTexts) {
    EXPECT_EQ(BrowserPane::reloadIcon(true), Iconoir::xmark);
    EXPECT_STREQ(BrowserPane::reloadHelp(true), "Stop");
    EXPECT_EQ(BrowserPane::reloadIcon(false), Iconoir::refresh);
    EXPECT_STREQ(BrowserPane::reloadHelp(false), "Reload");
    EXPECT_EQ(BrowserPane::fullScreenIcon(true), Iconoir::collapse);
    EXPECT_STREQ(BrowserPane::fullScreenHelp(true), "Exit Full Screen");
    EXPECT_EQ(BrowserPane::fullScreenIcon(false), Iconoir::expand);
    EXPECT_STREQ(BrowserPane::fullScreenHelp(false), "Full Screen");
}

// The field follows the page's address unless the person types in it; a notice of the
// address it shows changes nothing (what the person submitted stays while the page
// stays), unless the field is to show the page's address whatever it holds.
TEST(BrowserPaneRules, TheAddressFollow) {
    const std::optional<std::string> page = "http://localhost:3000/", other = "http://localhost:5173/", none;
    struct Case {
        std::optional<std::string> pageURL, shown;
        bool focused, always;
        std::optional<std::string> follows;
    } cases[] = {
        {page, other, false, false, page},
        {none, page, false, false, ""},
        {page, page, false, false, none},
        {page, page, false, true, page},
        {none, none, false, true, ""},
        // While the person types, not even always: the notice comes again once they leave.
        {page, other, true, false, none},
        {page, page, true, true, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrowserPane::followedAddress(c.pageURL, c.shown, c.focused, c.always), c.follows)
            << c.pageURL.value_or("-") << " " << c.shown.value_or("-") << " " << c.focused << c.always;
}

// On Return the keyboard goes to the page, or to the page on its way as it shows; where
// the typed text loads nothing, to what blocks or covers the page, else it stays.
TEST(BrowserPaneRules, WhereTheKeyboardGoesOnReturn) {
    using Go = BrowserPane::KeysGo;
    using Cause = BrowserPane::KeysCause;
    struct Case {
        bool going, dialogShown, covered, coverHasControl;
        Go go;
    } cases[] = {
        {true, false, false, false, Go::page},
        {false, false, false, false, Go::page},
        {true, false, true, false, Go::pageOnceShown},  // an ended page's word, till the next page
        {true, false, true, true, Go::pageOnceShown},
        {true, true, false, false, Go::pageOnceShown},
        {false, true, false, false, Go::dialog},
        {false, false, true, true, Go::coverControl},   // the start page's dev servers
        {false, false, true, false, Go::addressField},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrowserPane::keysGo(c.going ? Cause::returnLoads : Cause::returnLoadsNothing,
                                      PageDialogView::Focus::toolbar, c.dialogShown, c.covered, c.coverHasControl),
                  c.go)
            << c.going << c.dialogShown << c.covered << c.coverHasControl;
}

// The keyboard goes back to the page from a dialog that went, but never into a page that
// something covers; a dialog still up, or the keyboard elsewhere, keeps it where it is.
TEST(BrowserPaneRules, WhereTheKeyboardGoesWhenADialogGoesOrAPageIsCovered) {
    using Focus = PageDialogView::Focus;
    using Go = BrowserPane::KeysGo;
    struct Case {
        Focus place;
        bool dialogShown, covered, coverHasControl;
        Go go;
    } cases[] = {
        {Focus::dialog, false, false, false, Go::page},
        {Focus::dialog, false, true, false, Go::addressField},  // the page was ended as its dialog went
        {Focus::dialog, false, true, true, Go::coverControl},
        {Focus::page, false, true, false, Go::addressField},    // ended after the keyboard went back to it
        {Focus::page, false, true, true, Go::coverControl},
        {Focus::page, false, false, false, Go::stay},
        {Focus::dialog, true, false, false, Go::stay},          // the next dialog, in its place
        {Focus::dialog, true, true, false, Go::stay},
        {Focus::toolbar, false, true, true, Go::stay},          // the person is typing an address
        {Focus::elsewhere, false, true, true, Go::stay},
        {Focus::nowhere, false, true, true, Go::stay},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrowserPane::keysGo(BrowserPane::KeysCause::pageChanged, c.place, c.dialogShown, c.covered,
                                      c.coverHasControl),
                  c.go)
            << int(c.place) << " " << c.dialogShown << " " << c.covered << " " << c.coverHasControl;
}

// A pane in a window over a real session and an app model with a selected chat.
struct PaneFixture {
    GtkSession& gtk = GtkSession::get();
    ModelFixture model;
    // Searches stay on this machine.
    ScopedEnv searchHost{"LUMBRA_SEARCH_HOST", "127.0.0.1"};
    PageServer server;
    std::unique_ptr<WebBrowserSession> session;
    Gtk::Window window;
    BrowserPane* pane = nullptr;
    Project project;

    PaneFixture() {
        model.start();
        project = model.addRepository("shop");
        session = std::make_unique<WebBrowserSession>(project);
        server.page("/", "<!doctype html><title>Shop</title><button id=buy>Buy</button>");
        server.page("/cart", "<!doctype html><title>Cart</title><p>Two items</p>");
        server.page("/loop", loopingDialogsPage);
        server.page("/nag", naggingDialogsPage);
        pane = Gtk::make_managed<BrowserPane>(*model.model, *session);
        window.set_default_size(800, 500);
        window.set_child(*pane);
        EXPECT_TRUE(present(window));
    }
    ~PaneFixture() { window.unset_child(); }

    // A real click on the widget, the pointer coming from elsewhere: a click's move to
    // where the pointer already is waits in vain for the pointer to move.
    static bool press(Gtk::Widget& widget) { return xdotool({"mousemove", "0", "0"}) && click(widget); }
    // Types the address into the field and presses Return, with real keys.
    bool type(const std::string& typed) {
        return press(pane->addressField()) && runLoopUntil([&] { return pane->isAddressFocused(); }) && pressKeys("ctrl+a") && typeText(typed) &&
               pressKeys("Return");
    }
    // Once the pane shows a page's dialog with this message.
    bool dialogShows(const std::string& message) {
        auto& view = pane->dialogView();
        std::string last;
        // Shown, and laid out where a click finds its buttons.
        if (runLoopUntil([&] { return view.get_visible() && (last = view.message().get_text().raw()) == message; },
                         eventWait))
            return laidOut();
        ADD_FAILURE() << "the dialog shows \"" << last << "\", not \"" << message << "\"";
        return false;
    }
    // Whether the keys go to `widget`, or to a part of it.
    bool hasKeys(Gtk::Widget& widget) {
        auto* focus = window.get_focus();
        return focus && (focus == &widget || focus->is_ancestor(widget));
    }
    bool dialogGone() {
        return runLoopUntil([&] { return !pane->dialogView().get_visible() && !session->dialogs().shown(); });
    }
    // The first line of a script's answer: what the page gave, before any note.
    std::string evaluated(const std::string& script) {
        std::optional<BrowserResult> answer;
        session->eval(script, [&](BrowserResult result) { answer = std::move(result); });
        runLoopUntil([&] { return answer.has_value(); }, eventWait);
        auto text = answer && answer->text ? *answer->text : std::string("(no answer)");
        return text.substr(0, text.find('\n'));
    }
    void submit(const std::string& typed) {
        pane->addressField().grab_focus();
        pane->addressField().set_text(typed);
        g_signal_emit_by_name(pane->addressField().gobj(), "activate");
    }
    bool loaded(const std::string& url) {
        return runLoopUntil([&] { return session->url() == url && !session->isLoading(); });
    }
    Glib::ustring help(Gtk::Widget& widget) { return widget.get_tooltip_text(); }
    // Once the window has laid out and drawn a frame after this call.
    bool laidOut() {
        bool drawn = false;
        auto painted = window.get_frame_clock()->signal_paint().connect([&drawn] { drawn = true; });
        window.queue_resize();
        bool done = runLoopUntil([&] { return drawn; });
        painted.disconnect();
        return done;
    }
};

TEST(BrowserPane, BeforeAnyPageTheStartPageOffersDevServers) {
    PaneFixture f;
    EXPECT_FALSE(f.pane->backButton().get_sensitive());
    EXPECT_FALSE(f.pane->forwardButton().get_sensitive());
    EXPECT_FALSE(f.pane->inspectButton().get_sensitive());
    EXPECT_EQ(f.help(f.pane->reloadButton()), "Reload");
    EXPECT_EQ(f.pane->addressField().get_text().raw(), "");
    EXPECT_TRUE(f.pane->showsStartPage());
    std::vector<std::string> titles;
    // The cards on screen: a page dialog's buttons, hidden until a page asks, are no offer.
    findWidget<CardButton>(*f.pane, [&](CardButton& button) {
        if (button.get_mapped()) titles.push_back(button.get_label());
        return false;
    });
    EXPECT_EQ(titles, (std::vector<std::string>{"localhost:3000", "localhost:5173", "localhost:8080", "localhost:4321"}));
}

TEST(BrowserPane, ARefusedDownloadIsToldInAToast) {
    PaneFixture f;
    f.server.download("/invoice.pdf.sh", "#!/bin/sh\n");
    f.submit(f.server.url("/invoice.pdf.sh"));
    ASSERT_TRUE(runLoopUntil([&] { return f.model.model->toast.get().has_value(); }, eventWait));
    EXPECT_EQ(f.model.model->toast.get(), "Lumbra's browser doesn't download files.");
}

TEST(BrowserPane, TypedAddressesNavigateAndTheFieldFollowsThePage) {
    PaneFixture f;
    f.submit("shop.test/%zz");
    EXPECT_FALSE(f.pane->isAddressFocused());
    EXPECT_EQ(f.pane->addressField().get_text().raw(), "shop.test/%zz");
    EXPECT_EQ(f.session->url(), std::nullopt);

    f.submit(f.server.url("/"));
    ASSERT_TRUE(f.loaded(f.server.url("/")));
    EXPECT_FALSE(f.pane->showsStartPage());
    EXPECT_EQ(f.pane->addressField().get_text().raw(), f.server.url("/"));
    EXPECT_TRUE(f.pane->inspectButton().get_sensitive());
    EXPECT_FALSE(f.pane->backButton().get_sensitive());

    // While the person types, the assistant's navigation leaves the field alone.
    f.pane->addressField().grab_focus();
    ASSERT_TRUE(runLoopUntil([&] { return f.pane->isAddressFocused(); }));
    f.pane->addressField().set_text("loc");
    f.session->go(f.server.url("/cart"));
    ASSERT_TRUE(f.loaded(f.server.url("/cart")));
    EXPECT_EQ(f.pane->addressField().get_text().raw(), "loc");
    EXPECT_TRUE(f.pane->backButton().get_sensitive());

    emitClicked(f.pane->backButton());
    ASSERT_TRUE(f.loaded(f.server.url("/")));
    EXPECT_TRUE(f.pane->forwardButton().get_sensitive());
}

// Return sends what was typed, however the address rules rewrite it: the field then shows
// the address of the page that loads, and the page has the keyboard, with its ring, so
// the next Tab goes on into the page's own stops.
TEST(BrowserPane, ReturnInTheFieldShowsTheLoadedPagesAddressAndHandsTheKeyboardToThePage) {
    PaneFixture f;
    auto port = std::to_string(f.server.port());
    f.server.page("/", "<!doctype html><title>Home</title><a id=first href=/index.html>Next</a>");
    f.server.page("/index.html", "<!doctype html><title>Second</title><button id=first>Buy</button>");
    auto& page = *Glib::wrap(GTK_WIDGET(f.session->page()));
    auto* frame = dynamic_cast<PageFrame*>(page.get_parent());
    ASSERT_TRUE(frame);
    struct Case {
        std::string typed, loaded;
    } cases[] = {
        {port, "http://localhost:" + port + "/"},
        {"localhost:" + port + "/index.html?second", "http://localhost:" + port + "/index.html?second"},
        // The page already shown, sent again: the field still ends on its address.
        {"localhost:" + port + "/index.html?second", "http://localhost:" + port + "/index.html?second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        RingWatch ring(f.window, [&] { return RingWatch::on(f.window, page)() && frame->showsRing(); });
        ASSERT_TRUE(f.type(c.typed));
        // Once Return has been handled, the keyboard has left the field.
        ASSERT_TRUE(runLoopUntil([&] { return !f.pane->isAddressFocused(); }));
        ASSERT_TRUE(f.loaded(c.loaded));
        // The field followed as Return was handled and as the page told its address, all
        // before the page finished loading.
        EXPECT_EQ(f.pane->addressField().get_text().raw(), c.loaded);
        bool pageHasKeys = f.hasKeys(page);
        EXPECT_TRUE(pageHasKeys) << (f.window.get_focus() ? G_OBJECT_TYPE_NAME(f.window.get_focus()->gobj())
                                                          : "nothing has the keyboard");
        if (pageHasKeys) {
            EXPECT_TRUE(ring.waitSeen()) << "no ring round the page as the keyboard came";
        }
        // The next Tab goes on from the page, to its first stop, not from the window's start.
        ASSERT_TRUE(pressKeys("Tab"));
        auto stop = [&] { return f.evaluated("return document.activeElement.id"); };
        EXPECT_TRUE(runLoopUntil([&] { return !f.hasKeys(page) || stop() == "first"; }));
        EXPECT_EQ(stop(), "first");
        EXPECT_TRUE(f.hasKeys(page));
    }
}

TEST(BrowserPane, ALongAddressShowsItsStartAfterReturnAndWhenThePageFollows) {
    PaneFixture f;
    auto* text = GTK_WIDGET(gtk_editable_get_delegate(GTK_EDITABLE(f.pane->addressField().gobj())));
    auto scrolled = [&] {
        int offset = -1;
        g_object_get(text, "scroll-offset", &offset, nullptr);
        return offset;
    };
    auto address = f.server.url("/cart") + "?q=" + std::string(300, 'a');
    f.submit(address);
    ASSERT_TRUE(f.loaded(address));
    ASSERT_TRUE(runLoopUntil([&] { return !f.pane->isAddressFocused() && f.pane->addressField().get_text().raw() == address; }));
    ASSERT_TRUE(f.laidOut());
    EXPECT_EQ(scrolled(), 0);

    // The same from the end of what was typed while the page follows to a new address.
    f.pane->addressField().grab_focus();
    f.pane->addressField().set_text(address + "b");
    f.pane->addressField().set_position(-1);
    g_signal_emit_by_name(f.pane->addressField().gobj(), "activate");
    ASSERT_TRUE(f.loaded(address + "b"));
    ASSERT_TRUE(f.laidOut());
    EXPECT_EQ(scrolled(), 0);
}

TEST(BrowserPane, AppearanceAndFullScreenButtons) {
    PaneFixture f;
    // The page watches its preferred colour scheme the way sites do.
    f.server.page("/theme", R"html(<!doctype html><title>Theme</title><script>
        const query = matchMedia("(prefers-color-scheme: dark)");
        window.changes = [];
        query.addEventListener("change", (event) => changes.push(event.matches));
        </script>)html");
    f.submit(f.server.url("/theme"));
    ASSERT_TRUE(f.loaded(f.server.url("/theme")));
    // What the page's scripts learn of its appearance, and the change events they heard.
    auto preference = [&] {
        auto answer = std::make_shared<std::optional<BrowserResult>>();
        f.session->eval("return [matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : '', "
                        "matchMedia('screen and (prefers-color-scheme: light)').matches ? 'light' : '', "
                        "changes.join()].join(' ')",
                        [answer](BrowserResult result) { *answer = result; });
        runLoopUntil([&] { return answer->has_value(); });
        return *answer && (*answer)->text ? *(*answer)->text : std::string("(no answer)");
    };
    auto pageSays = [&](const std::string& expected) {
        std::string last;
        if (runLoopUntil([&] { return (last = preference()) == expected; })) return true;
        ADD_FAILURE() << "the page says \"" << last << "\", not \"" << expected << "\"";
        return false;
    };

    AppearanceScope::set(f.window, dark);
    ASSERT_TRUE(runLoopUntil([&] { return f.help(f.pane->appearanceButton()) == "Page appearance: dark"; }));
    // A change heard, if the app was light when the page loaded.
    EXPECT_TRUE(runLoopUntil([&] { return preference().starts_with("dark  "); })) << preference();
    f.session->eval("changes = []", [](BrowserResult) {});
    EXPECT_TRUE(pageSays("dark  "));
    emitClicked(f.pane->appearanceButton());
    EXPECT_EQ(f.session->scheme.get(), light);
    EXPECT_EQ(f.help(f.pane->appearanceButton()), "Page appearance: light");
    EXPECT_TRUE(pageSays(" light false"));
    emitClicked(f.pane->appearanceButton());
    EXPECT_EQ(f.session->scheme.get(), std::nullopt);
    EXPECT_EQ(f.help(f.pane->appearanceButton()), "Page appearance: dark");
    EXPECT_TRUE(pageSays("dark  false,true"));

    // The app light, the page forced dark, from the start of the next document too.
    AppearanceScope::set(f.window, light);
    EXPECT_TRUE(pageSays(" light false,true,false"));
    emitClicked(f.pane->appearanceButton());
    EXPECT_EQ(f.session->scheme.get(), dark);
    EXPECT_TRUE(pageSays("dark  false,true,false,true"));
    f.session->reload();
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isLoading(); }));
    EXPECT_TRUE(pageSays("dark  "));

    EXPECT_EQ(f.help(f.pane->fullScreenButton()), "Full Screen");
    emitClicked(f.pane->fullScreenButton());
    EXPECT_TRUE(f.model.model->isToolboxFullScreen.get());
    EXPECT_EQ(f.help(f.pane->fullScreenButton()), "Exit Full Screen");
}

TEST(BrowserPane, InspectAttachesThePickToTheSelectedChat) {
    PaneFixture f;
    f.submit(f.server.url("/"));
    ASSERT_TRUE(f.loaded(f.server.url("/")));
    auto highlighted = [&] {
        std::optional<BrowserResult> answer;
        f.session->eval("return document.querySelectorAll('div[aria-hidden]').length",
                        [&](BrowserResult result) { answer = result; });
        runLoopUntil([&] { return answer.has_value(); });
        return answer && answer->text == "1";
    };

    // Pressed twice before a pick: armed, then the pick ends in the page and nothing comes.
    emitClicked(f.pane->inspectButton());
    EXPECT_TRUE(f.session->isInspecting.get());
    EXPECT_TRUE(f.pane->inspectButton().has_css_class("armed"));
    ASSERT_TRUE(runLoopUntil(highlighted));
    emitClicked(f.pane->inspectButton());
    EXPECT_FALSE(f.pane->inspectButton().has_css_class("armed"));
    ASSERT_TRUE(runLoopUntil([&] { return !highlighted(); }));
    EXPECT_TRUE(f.model.model->attachments->empty());

    emitClicked(f.pane->inspectButton());
    ASSERT_TRUE(runLoopUntil(highlighted));
    // A person's click on the button; the page's own clicks pick nothing.
    std::optional<BrowserResult> centre;
    f.session->eval("const r = document.getElementById('buy').getBoundingClientRect(); "
                    "return [r.left + r.width / 2, r.top + r.height / 2]",
                    [&](BrowserResult result) { centre = result; });
    ASSERT_TRUE(runLoopUntil([&] { return centre.has_value(); }, eventWait));
    auto point = JSONValue::parse(centre->text.value_or(""));
    const auto* xy = point ? point->array() : nullptr;
    ASSERT_TRUE(xy && xy->size() == 2) << centre->text.value_or("-");
    ASSERT_TRUE(pointer(f.session->page(), {{(*xy)[0].number().value_or(0), (*xy)[1].number().value_or(0)}}));
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isInspecting.get(); }, eventWait));
    EXPECT_FALSE(f.pane->inspectButton().has_css_class("armed"));
    auto chat = f.model.model->selectedChat();
    ASSERT_TRUE(chat);
    ASSERT_EQ(f.model.model->attachments->count(chat->id), 1u);
    const auto& attached = f.model.model->attachments->at(chat->id);
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached.front().label, "button#buy");
    // Its picture joins it once saved on the folder's thread.
    ASSERT_TRUE(runLoopUntil([&] { return attached.front().picture.has_value(); }));
    EXPECT_TRUE(std::filesystem::exists(*attached.front().picture));
}

TEST(BrowserPane, APagesDialogsTakeKeysAndANewAddressLeavesThePageThatLoopsThem) {
    PaneFixture f;
    ASSERT_TRUE(f.type(f.server.url("/loop")));
    ASSERT_TRUE(f.dialogShows("alert 0"));
    auto& view = f.pane->dialogView();
    EXPECT_EQ(f.session->dialogs().shown()->pageURL, f.server.url("/loop"));
    EXPECT_FALSE(view.cancelButton().get_visible());
    EXPECT_FALSE(view.stopOffer().get_visible());
    // The keys went from nowhere to the dialog: Return answers it, Escape cancels.
    ASSERT_TRUE(runLoopUntil([&] { return f.hasKeys(view.acceptButton()); }));
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(f.dialogShows("confirm 0"));
    EXPECT_TRUE(view.cancelButton().get_visible());
    ASSERT_TRUE(runLoopUntil([&] { return f.hasKeys(view.acceptButton()); }));
    ASSERT_TRUE(pressKeys("Escape"));
    ASSERT_TRUE(f.dialogShows("prompt 0"));
    EXPECT_TRUE(view.field().get_visible());
    EXPECT_EQ(view.field().get_text().raw(), "name 0");
    // The third dialog offers to stop the page's dialogs.
    EXPECT_TRUE(view.stopOffer().get_visible());
    ASSERT_TRUE(runLoopUntil([&] { return f.hasKeys(view.field()); }));
    ASSERT_TRUE(pressKeys("ctrl+a") && typeText("Ada") && pressKeys("Return"));
    ASSERT_TRUE(f.dialogShows("alert 1"));
    // The page's markup shows as text.
    EXPECT_FALSE(view.message().get_use_markup());

    // While the dialog is up, a new address typed in the field leaves the page.
    ASSERT_TRUE(f.type(f.server.url("/cart")));
    ASSERT_TRUE(runLoopUntil([&] { return f.server.asked("/cart"); }, eventWait));
    ASSERT_TRUE(runLoopUntil([&] { return f.session->url() == f.server.url("/cart") && f.session->title() == "Cart"; },
                             eventWait));
    EXPECT_TRUE(f.dialogGone());
    EXPECT_FALSE(f.session->dialogs().isStopped());
}

// A page of the project's files is named by its "file:" address, not by the scheme
// that serves it, and so its dialogs come from "This page".
TEST(BrowserPane, AFilePagesDialogNamesItsFileAddress) {
    PaneFixture f;
    auto page = std::filesystem::path(f.project.path) / "ask.html";
    writeFile(page, "<!doctype html><title>Ask</title><script>alert('from a file')</script>");
    f.submit("file://" + page.string());
    ASSERT_TRUE(f.dialogShows("from a file"));
    ASSERT_TRUE(f.session->dialogs().shown());
    EXPECT_EQ(f.session->dialogs().shown()->pageURL, "file://" + page.string());
    EXPECT_EQ(PageDialog::heading(f.session->dialogs().shown()->pageURL), "This page says");
}

TEST(BrowserPane, StopAndBackLeaveAPageWhoseDialogIsUp) {
    PaneFixture f;
    f.submit(f.server.url("/"));
    ASSERT_TRUE(f.loaded(f.server.url("/")));
    f.submit(f.server.url("/loop"));
    ASSERT_TRUE(f.dialogShows("alert 0"));
    ASSERT_TRUE(runLoopUntil([&] { return f.help(f.pane->reloadButton()) == "Stop"; }));
    // Stop: the dialog goes, and so does the page that keeps raising more.
    ASSERT_TRUE(f.press(f.pane->reloadButton()));
    EXPECT_TRUE(f.dialogGone());
    EXPECT_TRUE(runLoopUntil([&] { return !f.session->isLoading(); }, eventWait));
    EXPECT_EQ(f.help(f.pane->reloadButton()), "Reload");

    // Once the person goes to a page again, its dialogs show.
    f.submit(f.server.url("/nag"));
    ASSERT_TRUE(f.dialogShows("confirm 0"));
    ASSERT_TRUE(f.press(f.pane->backButton()));
    ASSERT_TRUE(runLoopUntil([&] { return f.session->url() == f.server.url("/loop"); }, eventWait));
    ASSERT_TRUE(f.dialogShows("alert 0"));
    ASSERT_TRUE(f.press(f.pane->backButton()));
    ASSERT_TRUE(f.loaded(f.server.url("/")));
    EXPECT_TRUE(f.dialogGone());
    EXPECT_TRUE(runLoopUntil([&] { return f.session->title() == "Shop"; }));
}

// What the field shows of a long default is cut; left as it is, the whole default is the answer.
TEST(BrowserPane, APromptsLongDefaultIsAnsweredWhole) {
    PaneFixture f;
    f.server.page("/ask", R"html(<!doctype html><title>Ask</title><script>
        window.given = Array.from({length: 80000}, (_, i) => "item " + i + " \u00e9\ud83d\ude00").join(" ");
        addEventListener("load", () => setTimeout(() => { window.answer = prompt("Your text", given); }, 0));
        </script>)html");
    f.submit(f.server.url("/ask"));
    ASSERT_TRUE(f.dialogShows("Your text"));
    auto& view = f.pane->dialogView();
    EXPECT_LE(view.field().get_text().size(), PageDialog::shownLimit + 1);
    ASSERT_TRUE(runLoopUntil([&] { return f.hasKeys(view.field()); }));
    ASSERT_TRUE(pressKeys("Return"));
    EXPECT_TRUE(f.dialogGone());
    EXPECT_GE(std::stoul(f.evaluated("return given.length")), 1'000'000u);
    EXPECT_EQ(f.evaluated("return String(answer?.length)"), f.evaluated("return String(given.length)"));
    EXPECT_EQ(f.evaluated("return answer === given"), "true");
}

// A page that raises dialogs without end is ended; the pane says so, with its address,
// until another document takes its place.
TEST(BrowserPane, APageEndedForLoopingDialogsIsToldWithItsAddress) {
    PaneFixture f;
    auto& ended = f.pane->endedView();
    EXPECT_FALSE(ended.get_visible());
    f.submit(f.server.url("/loop"));
    ASSERT_TRUE(f.dialogShows("alert 0"));
    ASSERT_TRUE(runLoopUntil([&] { return f.help(f.pane->reloadButton()) == "Stop"; }));
    ASSERT_TRUE(f.press(f.pane->reloadButton()));
    ASSERT_TRUE(runLoopUntil([&] { return ended.get_visible(); }, eventWait));
    EXPECT_TRUE(f.dialogGone());
    EXPECT_FALSE(f.pane->showsStartPage());
    EXPECT_EQ(ended.title().get_text().raw(), PageDialog::endedTitle);
    EXPECT_EQ(ended.detail().get_text().raw(), PageDialog::endedText(f.server.url("/loop")));
    EXPECT_TRUE(ended.is_drawable());
    EXPECT_EQ(f.pane->addressField().get_text().raw(), f.server.url("/loop"));

    // The person goes on: the page's next document takes the notice's place.
    ASSERT_TRUE(runLoopUntil([&] { return f.help(f.pane->reloadButton()) == "Reload"; }, eventWait));
    ASSERT_TRUE(f.press(f.pane->reloadButton()));
    ASSERT_TRUE(f.dialogShows("alert 0"));
    EXPECT_FALSE(ended.get_visible());
}

// A typed file page whose folder doesn't answer says so over the pane after a second,
// the keyboard passing over it; Stop leaves it for the start page, and once the folder
// answers the page shows when asked for again.
TEST(BrowserPane, AFilePageWaitingForItsFolderSaysSoUntilStopped) {
    PaneFixture f;
    TempDir scratch, mounts;
    auto dead = mounts / "dead";
    HungFolder folder(dead, scratch.path());
    writeFile(folder.source() / "notes.html", "<!doctype html><title>Notes</title>");
    auto notes = "file://" + (dead / "notes.html").string();
    auto& stalled = f.pane->stalledView();
    ASSERT_TRUE(f.type(notes));
    ASSERT_TRUE(runLoopUntil([&] { return stalled.get_visible(); }, eventWait));
    EXPECT_EQ(stalled.title().get_text().raw(), WebBrowserSession::stalledTitle);
    EXPECT_EQ(stalled.detail().get_text().raw(), dead.string() + " isn't answering. The page shows here once it does.");
    EXPECT_FALSE(f.pane->showsStartPage());
    // The address sent stays in the field while its page waits.
    EXPECT_EQ(f.pane->addressField().get_text().raw(), notes);
    auto* frame = dynamic_cast<PageFrame*>(Glib::wrap(GTK_WIDGET(f.session->page()))->get_parent());
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->get_can_focus());
    EXPECT_EQ(f.help(f.pane->reloadButton()), "Stop");

    ASSERT_TRUE(f.press(f.pane->reloadButton()));
    ASSERT_TRUE(runLoopUntil([&] { return !stalled.get_visible(); }));
    EXPECT_TRUE(f.pane->showsStartPage());
    EXPECT_EQ(f.help(f.pane->reloadButton()), "Reload");

    // The assistant's file page there shows the address it waits for, as any load's does,
    // once the person has left the field.
    if (f.pane->isAddressFocused()) {
        ASSERT_TRUE(pressKeys("Tab"));
    }
    ASSERT_TRUE(runLoopUntil([&] { return !f.pane->isAddressFocused(); }));
    auto other = "file://" + (dead / "other.html").string();
    f.session->go(other);
    ASSERT_TRUE(runLoopUntil([&] { return stalled.get_visible(); }, eventWait));
    EXPECT_EQ(f.pane->addressField().get_text().raw(), other);
    ASSERT_TRUE(f.press(f.pane->reloadButton()));
    ASSERT_TRUE(runLoopUntil([&] { return !stalled.get_visible(); }));

    folder.release();
    ASSERT_TRUE(f.type(notes));
    ASSERT_TRUE(f.loaded(notes));
    EXPECT_FALSE(stalled.get_visible());
    EXPECT_FALSE(f.pane->showsStartPage());
}

// A page raising dialogs without end in one script, stopped from its dialog by keys: the
// page is ended and its word covers it; the keyboard is on the address field, not in the
// page beneath, until the next page the person sends from there shows.
TEST(BrowserPane, AnEndedPagesWordLeavesTheKeyboardToTheAddressField) {
    PaneFixture f;
    auto& view = f.pane->dialogView();
    f.submit(f.server.url("/loop"));
    for (const char* message : {"alert 0", "confirm 0"}) {
        ASSERT_TRUE(f.dialogShows(message));
        ASSERT_TRUE(runLoopUntil([&] { return f.hasKeys(view.acceptButton()); }));
        ASSERT_TRUE(pressKeys("Return"));
    }
    ASSERT_TRUE(f.dialogShows("prompt 0"));
    ASSERT_TRUE(runLoopUntil([&] { return f.hasKeys(view.field()); }));
    ASSERT_TRUE(pressKeys("Tab"));
    ASSERT_TRUE(runLoopUntil([&] { return f.hasKeys(view.stopOffer()); }));
    ASSERT_TRUE(pressKeys("space"));
    ASSERT_TRUE(runLoopUntil([&] { return view.stopOffer().get_active(); }));
    ASSERT_TRUE(pressKeys("Tab") && pressKeys("Tab"));
    ASSERT_TRUE(runLoopUntil([&] { return f.hasKeys(view.acceptButton()); }));
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(runLoopUntil([&] { return f.pane->endedView().get_visible(); }, eventWait));
    EXPECT_TRUE(runLoopUntil([&] { return f.hasKeys(f.pane->addressField()); }))
        << (f.window.get_focus() ? G_OBJECT_TYPE_NAME(f.window.get_focus()->gobj()) : "nothing");

    // An address sent from there: the next page takes the keyboard as it takes the word's
    // place, and the field shows its address.
    ASSERT_TRUE(pressKeys("ctrl+a") && typeText(f.server.url("/cart")) && pressKeys("Return"));
    ASSERT_TRUE(f.loaded(f.server.url("/cart")));
    auto& page = *Glib::wrap(GTK_WIDGET(f.session->page()));
    EXPECT_TRUE(runLoopUntil([&] { return f.hasKeys(page); }))
        << (f.window.get_focus() ? G_OBJECT_TYPE_NAME(f.window.get_focus()->gobj()) : "nothing");
    EXPECT_FALSE(f.pane->endedView().get_visible());
    EXPECT_EQ(f.pane->addressField().get_text().raw(), f.server.url("/cart"));
}

TEST(BrowserPane, AfterAFewDialogsThePersonStopsThePagesDialogs) {
    PaneFixture f;
    f.submit(f.server.url("/nag"));
    auto& view = f.pane->dialogView();
    ASSERT_TRUE(f.dialogShows("confirm 0"));
    EXPECT_FALSE(view.stopOffer().get_visible());
    ASSERT_TRUE(f.press(view.acceptButton()));
    ASSERT_TRUE(f.dialogShows("confirm 1"));
    EXPECT_FALSE(view.stopOffer().get_visible());
    ASSERT_TRUE(f.press(view.cancelButton()));
    ASSERT_TRUE(f.dialogShows("confirm 2"));
    ASSERT_TRUE(view.stopOffer().get_visible());
    ASSERT_TRUE(f.press(view.stopOffer()));
    ASSERT_TRUE(runLoopUntil([&] { return view.stopOffer().get_active(); }));
    ASSERT_TRUE(f.press(view.acceptButton()));
    EXPECT_TRUE(f.dialogGone());
    EXPECT_TRUE(f.session->dialogs().isStopped());
    // The page runs on, its further questions answered as cancelled.
    EXPECT_TRUE(runLoopUntil([&] { return f.evaluated("return answers.length > 5") == "true"; }, eventWait));
    EXPECT_EQ(f.evaluated("return answers.slice(0, 3).join() + ' ' + answers.slice(3).some(Boolean)"),
              "true,false,true false");
    EXPECT_FALSE(view.get_visible());

    // The page's own way to its next document (a link, a redirect) lets that document ask again.
    EXPECT_EQ(f.evaluated("setTimeout(() => location.assign('/nag?again'), 0); return 1"), "1");
    ASSERT_TRUE(f.dialogShows("confirm 0"));
    EXPECT_EQ(f.session->url(), f.server.url("/nag?again"));
    EXPECT_FALSE(view.stopOffer().get_visible());
}

}  // namespace
}  // namespace lumbra::test
