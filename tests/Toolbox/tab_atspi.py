"""Moves the keyboard through Lumbra's main window with Tab and Shift+Tab, as a person
does, and prints where it is after each key as JSON, one object a line. A place is the
focused control's role and name; "page:NAME" for one of a web page's own stops (the
page itself: "page"); "" when nothing holds the focus.

    tab_atspi.py canvas          the canvas pane in front (the test makes one)
    tab_atspi.py plan TITLE      the plan titled TITLE, opened from the Library
    tab_atspi.py browser         the browser tab (Ctrl+Shift+B) on a local page with two
                                 links and a form
    tab_atspi.py start           the browser tab before its first page: the start page

Each of these starts with the message box holding the keyboard and reports "forward"
(the places after each Tab from there) and "backward" (after each Shift+Tab from the
main menu). A key that leaves the keyboard where it was twice ends a walk with "stuck".

    tab_atspi.py dialog          the browser on a page that asks a prompt once loaded:
                                 reports where the keyboard is ("asked"), the places
                                 after each Tab ("forward") and each Shift+Tab
                                 ("backward") from there, then presses Escape and
                                 reports the page's answer ("answer") and whether the
                                 dialog went ("answered")
    tab_atspi.py ended           the browser on a page that raises alerts without end in
                                 one script: Return answers the first two; the third is
                                 stopped by keys (Tab to "Stop this page's dialogs",
                                 Space, Tab to OK, Return) and the page is ended. Reports
                                 whether its word shows ("ended"), where the keyboard is
                                 then ("after") and the places after each Tab from there
                                 ("forward")
    tab_atspi.py library TITLE   the Library in front: Tab from the message box to the
                                 menu of the card TITLE ("forward", up to it), Return
                                 opens it ("menu"), Return on its first item opens the
                                 plan TITLE ("opened")
    tab_atspi.py send            the canvas pane in front (the test makes one with a
                                 board): a note, then Tab from the message box to "Send 1
                                 to Chat" and Return; reports the places up to it
                                 ("forward") and where the keyboard went ("after")
"""
import http.server
import os
import subprocess
import sys
import threading
import urllib.parse

import pyatspi

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "common"), os.path.join(here, "..", "Shell"),
                os.path.join(here, "..", "ChatScreen")]
from atspi_driver import WAIT, app, find, has_state, lookup, press, report, text_of, until, walk  # noqa: E402
from chat_atspi import FIELD  # noqa: E402
from shell_atspi import keys, xdotool  # noqa: E402
from panes_atspi import screen_box  # noqa: E402

# The page's own stops are not in the accessibility tree: the page shows which one has the
# keyboard in its address, which the browser's address field shows.
PAGE = b"""<!doctype html><html><head><title>Form page</title></head><body>
<p><a href="#one">First link</a> <a href="#two">Second link</a></p>
<form><label>Name <input name="name"></label> <button type="button">Submit</button></form>
<script>
history.replaceState(null, "", "#none");
document.addEventListener("focusin", function (event) {
  history.replaceState(null, "", "#" + encodeURIComponent(event.target.name || event.target.textContent));
});
document.addEventListener("focusout", function (event) {
  if (!event.relatedTarget) history.replaceState(null, "", "#none");
});
</script>
</body></html>"""

# A page that asks a prompt once loaded and keeps the answer in its address.
ASKING = b"""<!doctype html><html><head><title>Asking page</title></head><body>
<p><a href="#one">A link</a></p>
<script>
addEventListener("load", function () {
  setTimeout(function () {
    var answer = prompt("Your name?", "Ada");
    history.replaceState(null, "", "#answer-" + (answer === null ? "none" : encodeURIComponent(answer)));
  }, 0);
});
</script>
</body></html>"""

# A page that raises alerts without end inside one script.
LOOPING = b"""<!doctype html><html><head><title>Looping page</title></head><body>
<script>for (var i = 0; ; i++) alert("alert " + i);</script>
</body></html>"""

DOCUMENTS = {pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME}


def place(frame, address=None):
    """Where the keyboard is: the deepest focused node in the window; "page" for a page,
    followed by the stop its address names when `address` is the browser's field."""
    found = None
    for node in walk(frame):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                found = node
        except Exception:
            continue
    if found is None:
        return ""
    if found.name == "WebKitWebView" or found.getRole() in DOCUMENTS:
        stop = text_of(address).partition("#")[2] if address is not None else ""
        return "page" if stop in ("", "none") else "page:" + urllib.parse.unquote(stop)
    return f"{found.getRoleName()}:{found.name}"


def walk_keys(frame, key, count, address=None):
    """The places after each of `count` presses of `key`. Each press waits for the
    keyboard to reach a control (GTK lets go of one before it gives the next the focus);
    a press that leaves nothing holding it counts after the wait. After two presses that
    left it where it was, "stuck" ends the list."""
    places = []
    now = place(frame, address)
    still = 0
    for _ in range(count):
        xdotool("key", key)
        moved = until(lambda: (lambda here: here if here not in (now, "") else None)(place(frame, address)), WAIT)
        if moved is None:
            moved = place(frame, address)
        still = still + 1 if moved == now else 0
        if still == 2:
            places.append("stuck")
            break
        now = moved
        places.append(now)
    return places


def focus_window():
    """Gives the main window the keyboard; whether it has it."""
    windows = xdotool("search", "--name", "^Lumbra$").split()
    return any(subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True).returncode == 0
               for window in windows)


def from_message_box(frame, count, address):
    # A new chat's message box takes the keyboard as it comes on screen. (A menu that has
    # just closed may still be among the windows of that name.)
    until(focus_window)
    xdotool("key", "ctrl+n")

    def at_message_box():
        here = place(frame, address)
        return here if here in {"text:" + name for name in FIELD} else None
    report(start=until(at_message_box))
    report(forward=walk_keys(frame, "Tab", count, address))


def from_main_menu(frame, count, address):
    """Tab on to the main menu (within a round of the window), then Shift+Tab from it."""
    for _ in range(count):
        if place(frame, address) == "push button:Main Menu" or walk_keys(frame, "Tab", 1, address) == ["stuck"]:
            break
    report(menu=place(frame, address))
    report(backward=walk_keys(frame, "shift+Tab", count, address))


def click(frame, node):
    window, x, y, w, h = screen_box(frame, node)
    xdotool("mousemove", "--window", window, str(x + w // 2), str(y + h // 2), "click", "1")


def serve(page=PAGE):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_port}/form.html"


def open_address(frame, url):
    """Types `url` in the browser's address field (the browser tab in front) and goes."""
    address = find(frame, "Address, port or search")
    click(frame, address)
    until(lambda: has_state(address, pyatspi.STATE_FOCUSED))
    xdotool("type", "--delay", "5", url)
    xdotool("key", "Return")
    return address


def dialog(frame):
    """A page's prompt: Tab and Shift+Tab go round it, Escape answers it."""
    keys("^Lumbra$", "ctrl+shift+b")
    address = open_address(frame, serve(ASKING))
    ok = find(frame, "OK", pyatspi.ROLE_PUSH_BUTTON)
    report(asked=until(lambda: place(frame) if place(frame).startswith("text") else None))
    report(forward=walk_keys(frame, "Tab", 7))
    report(backward=walk_keys(frame, "shift+Tab", 7))
    xdotool("key", "Escape")
    report(answered=until(lambda: not has_state(ok, pyatspi.STATE_SHOWING)) is not None)
    report(answer=until(lambda: text_of(address).partition("#")[2] or None))


def ended(frame):
    """A page stopped from its dialog by keys, and ended: where the keyboard goes."""
    keys("^Lumbra$", "ctrl+shift+b")
    open_address(frame, serve(LOOPING))
    ok, offer = "push button:OK", "check box:Stop this page's dialogs"

    def shows(message):
        # The dialog says `message` and its OK has the keyboard.
        return lookup(frame, message, pyatspi.ROLE_LABEL) is not None and place(frame) == ok
    for message in ("alert 0", "alert 1"):
        if not until(lambda: shows(message)):
            return report(ended=False, at=place(frame))
        xdotool("key", "Return")
    if not until(lambda: shows("alert 2")):
        return report(ended=False, at=place(frame))
    xdotool("key", "Tab")
    until(lambda: place(frame) == offer)
    xdotool("key", "space")
    xdotool("key", "Tab")
    until(lambda: place(frame) == ok)
    xdotool("key", "Return")
    report(ended=until(lambda: lookup(frame, "This page was stopped") is not None) is not None)
    report(after=until(lambda: (lambda here: here if here not in ("", ok, offer) else None)(place(frame))))
    report(forward=walk_keys(frame, "Tab", 6))


def walk_to(frame, stop, count=24):
    """Tab from where the keyboard is until it reaches the place `stop` (at most `count`
    presses): the places on the way."""
    places = []
    for _ in range(count):
        places += walk_keys(frame, "Tab", 1)
        if places[-1] in (stop, "stuck"):
            break
    return places


def to_message_box(frame):
    until(focus_window)
    xdotool("key", "ctrl+n")
    until(lambda: place(frame) in {"text:" + name for name in FIELD})


def library(frame, application, title):
    """A card's menu by keys: reached with Tab, opened with Return, its Open with Return."""
    press(find(frame, "Open a canvas, the browser or the Library"))
    press(find(application, "Library", pyatspi.ROLE_MENU_ITEM))
    find(frame, "More for " + title)
    to_message_box(frame)
    forward = walk_to(frame, "push button:More for " + title)
    report(forward=forward)
    if forward[-1] != "push button:More for " + title:
        return
    xdotool("key", "Return")
    item = until(lambda: lookup(application, "Open", pyatspi.ROLE_MENU_ITEM))
    report(menu=item is not None)
    if item is None:
        return
    # The arrows go through the menu's items, as a person picks one.
    for _ in range(8):
        if until(lambda: has_state(item, pyatspi.STATE_FOCUSED) or has_state(item, pyatspi.STATE_SELECTED), 2):
            break
        xdotool("key", "Down")
    xdotool("key", "Return")
    report(opened=until(lambda: lookup(frame, "Edit the Markdown", pyatspi.ROLE_PUSH_BUTTON)) is not None)


def send(frame):
    """Send by keys: the keyboard goes on to the canvas page."""
    note = find(frame, "Note (N)", pyatspi.ROLE_PUSH_BUTTON)
    # The note waits for the page to show its board.
    until(lambda: has_state(note, pyatspi.STATE_SENSITIVE), WAIT)
    press(note)
    find(frame, "Send 1 to Chat", pyatspi.ROLE_PUSH_BUTTON)
    to_message_box(frame)
    forward = walk_to(frame, "push button:Send 1 to Chat")
    report(forward=forward)
    if forward[-1] != "push button:Send 1 to Chat":
        return
    xdotool("key", "Return")
    report(after=until(lambda: (lambda here: here if here != "push button:Send 1 to Chat" else None)(place(frame)), WAIT))


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    count = 16
    application = app()
    frame = find(application, "Lumbra", pyatspi.ROLE_FRAME)
    find(frame, "shop", pyatspi.ROLE_PUSH_BUTTON)
    address = None
    if mode == "dialog":
        return dialog(frame)
    if mode == "ended":
        return ended(frame)
    if mode == "library":
        return library(frame, application, args[0])
    if mode == "send":
        find(frame, "Zoom in", pyatspi.ROLE_PUSH_BUTTON)
        return send(frame)
    if mode == "canvas":
        find(frame, "Zoom in", pyatspi.ROLE_PUSH_BUTTON)
    elif mode == "plan":
        # The plan opens from the Library, as the person opens it.
        press(find(frame, "Open a canvas, the browser or the Library"))
        press(find(application, "Library", pyatspi.ROLE_MENU_ITEM))
        press(find(frame, "More for " + args[0]))
        press(find(application, "Open", pyatspi.ROLE_MENU_ITEM))
        find(frame, "Edit the Markdown", pyatspi.ROLE_PUSH_BUTTON)
    elif mode == "browser":
        keys("^Lumbra$", "ctrl+shift+b")
        address = open_address(frame, serve())
        # The page's script has run once its address says no stop has the keyboard.
        report(loaded=until(lambda: text_of(address).endswith("#none")) is not None)
    elif mode == "start":
        keys("^Lumbra$", "ctrl+shift+b")
        find(frame, "localhost:3000", pyatspi.ROLE_PUSH_BUTTON)
    else:
        raise SystemExit(f"no mode {mode!r}")
    from_message_box(frame, count, address)
    from_main_menu(frame, count, address)


if __name__ == "__main__":
    main()
