#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/overlay.h>

#include "Icons/Iconoir.h"
#include "Toolbox/PageDialogView.h"
#include "Toolbox/WebBrowserSession.h"
#include "Tokens/Color.h"

namespace lumbra {

class AppModel;
class PaneNoticeView;
class IconImage;
class PageFrame;
class StartPage;

// The browser tab: a toolbar (history, stop or reload, the address field, Inspect, the
// page's appearance, full screen) over the session's page, with a start page of local
// dev servers while the page has none. While the pane is on screen it runs the
// session's element picker, attaching each pick to the selected chat.
class BrowserPane : public Gtk::Box {
public:
    BrowserPane(AppModel& model, WebBrowserSession& session);
    ~BrowserPane() override;

    // The rules the toolbar draws by.
    static constexpr std::array<const char*, 4> devServerPorts = {"3000", "5173", "8080", "4321"};
    static constexpr const char* inspectHelp = "Pick an element on the page and send it to the chat (Esc to stop)";
    static Iconoir reloadIcon(bool loading) { return loading ? Iconoir::xmark : Iconoir::refresh; }
    static const char* reloadHelp(bool loading) { return loading ? "Stop" : "Reload"; }
    static Iconoir fullScreenIcon(bool fullScreen) { return fullScreen ? Iconoir::collapse : Iconoir::expand; }
    static const char* fullScreenHelp(bool fullScreen) { return fullScreen ? "Exit Full Screen" : "Full Screen"; }
    static Iconoir appearanceIcon(ColorScheme shown) {
        return shown == ColorScheme::dark ? Iconoir::halfMoon : Iconoir::sunLight;
    }
    static std::string appearanceHelp(ColorScheme shown) {
        return std::string("Page appearance: ") + (shown == ColorScheme::dark ? "dark" : "light");
    }
    // The page's appearance: the forced one, else the app's.
    static ColorScheme shownScheme(std::optional<ColorScheme> forced, ColorScheme app) { return forced.value_or(app); }
    // The forced appearance after a press: the other one, or none when that is the app's.
    static std::optional<ColorScheme> toggledScheme(std::optional<ColorScheme> forced, ColorScheme app);
    // What the address field comes to show as the page changes: its address, when the
    // field doesn't show that already (`shown`) or is to show it `always`; nothing while
    // the person types in it.
    static std::optional<std::string> followedAddress(const std::optional<std::string>& pageURL,
                                                      const std::optional<std::string>& shown, bool focused, bool always);
    // Whether the page is a stop of the window's Tab order: not while the start page or
    // the word of an ended page covers it, nor while a dialog of its own blocks it.
    static bool pageTakesKeys(bool covered, bool dialogShown) { return !covered && !dialogShown; }
    // What moves the keyboard on: the page's dialog has gone or something has come over
    // the page; or Return in the address field, whose text gave an address to load or not.
    enum class KeysCause { pageChanged, returnLoads, returnLoadsNothing };
    // Where the keyboard goes from where it is (`place`) for `cause`. Once the page
    // changed: out of a dialog that has gone, back to the page; a dialog still up, or the
    // keyboard elsewhere, keeps it where it is. On Return: to the page, as in any browser,
    // so that Tab goes on from there; a page on its way that something still covers or
    // blocks takes it as it shows (`pageOnceShown`, the keyboard staying where it is till
    // then); else, to the dialog that blocks the page. Either way never into a page that
    // the start page or an ended page's word covers (`covered`): to the first control of
    // what covers it, or to the address field when it has none.
    enum class KeysGo { stay, page, pageOnceShown, dialog, coverControl, addressField };
    static KeysGo keysGo(KeysCause cause, PageDialogView::Focus place, bool dialogShown, bool covered,
                         bool coverHasControl);

    // The pieces, for tests and the accessibility tree.
    Gtk::Button& backButton() { return back_; }
    Gtk::Button& forwardButton() { return forward_; }
    Gtk::Button& reloadButton() { return reload_; }
    Gtk::Button& inspectButton() { return inspect_; }
    Gtk::Button& appearanceButton() { return appearance_; }
    Gtk::Button& fullScreenButton() { return fullScreen_; }
    Gtk::Entry& addressField() { return address_; }
    bool showsStartPage() const;
    // The page's dialog, shown while the page has one up.
    PageDialogView& dialogView() { return *dialogView_; }
    // Why the page is gone, shown while Lumbra has ended it for raising dialogs without end.
    PaneNoticeView& endedView() { return *endedView_; }
    // Says the page waits for its folder, shown while it does.
    PaneNoticeView& stalledView() { return *stalledView_; }
    bool isAddressFocused() const { return addressFocused_; }

private:
    AppModel& model_;
    WebBrowserSession& session_;
    Gtk::Box toolbar_;
    Gtk::Button back_, forward_, reload_, inspect_, appearance_, fullScreen_;
    IconImage *reloadIcon_ = nullptr, *appearanceIcon_ = nullptr, *fullScreenIcon_ = nullptr;
    Gtk::Box addressCapsule_;
    Gtk::Entry address_;
    bool addressFocused_ = false;
    // The page takes the keyboard from the address field as soon as nothing covers it.
    bool keysAwaitPage_ = false;
    Gtk::Overlay pageArea_;
    PageFrame* pageFrame_ = nullptr;
    StartPage* startPage_ = nullptr;
    PaneNoticeView* endedView_ = nullptr;
    // Says the page waits for its folder, over the page shown before.
    PaneNoticeView* stalledView_ = nullptr;
    Gtk::Box scrim_;
    PageDialogView* dialogView_ = nullptr;
    std::optional<std::string> followedURL_;
    std::shared_ptr<WebBrowserSession::Pick> pick_;
    sigc::connection pageChanged_, schemeChanged_, stalledChanged_, inspectingChanged_, fullScreenChanged_, appearanceChanged_,
        downloadRefused_, dialogsChanged_, coverKeys_;

    Gtk::Button& iconButton(Gtk::Button& button, Iconoir icon, IconImage*& image);
    void refresh();
    void followAddress(bool always);
    void submit();
    void keysToPage(bool going);
    void showDialog();
    PageDialogView::Focus focusPlace();
    void handOnKeys(PageDialogView::Focus place);
    void placePageInTabOrder();
    void restartPick();
    void stopPick();
};

}  // namespace lumbra
