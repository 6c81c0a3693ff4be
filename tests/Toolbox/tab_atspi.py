"""Moves the keyboard through Lumbra's main window with Tab and Shift+Tab, as a person
does, and prints where it is after each key as JSON, one object a line. A place is the
focused control's role and name; "page:NAME" for one of a web page's own stops (the
page itself: "page"); "" when nothing holds the focus.

    tab_atspi.py canvas          the canvas pane in front (the test makes one)
    tab_atspi.py plan TITLE      the plan titled TITLE, opened from the Library
    tab_atspi.py browser         the browser tab (Ctrl+Shift+B) on a local page with two
                                 links and a form

Each mode starts with the message box holding the keyboard and reports "forward" (the
places after each Tab from there) and "backward" (after each Shift+Tab from the main
menu). A key that leaves the keyboard where it was twice ends a walk with "stuck".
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
from atspi_driver import app, find, has_state, press, report, text_of, until, walk  # noqa: E402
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
        moved = until(lambda: (lambda here: here if here not in (now, "") else None)(place(frame, address)), 30)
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


def serve():
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(PAGE)))
            self.end_headers()
            self.wfile.write(PAGE)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_port}/form.html"


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    count = 16
    application = app()
    frame = find(application, "Lumbra", pyatspi.ROLE_FRAME)
    find(frame, "shop", pyatspi.ROLE_PUSH_BUTTON)
    address = None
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
        address = find(frame, "Address, port or search")
        click(frame, address)
        until(lambda: has_state(address, pyatspi.STATE_FOCUSED))
        xdotool("type", "--delay", "5", serve())
        xdotool("key", "Return")
        # The page's script has run once its address says no stop has the keyboard.
        report(loaded=until(lambda: text_of(address).endswith("#none")) is not None)
    else:
        raise SystemExit(f"no mode {mode!r}")
    from_message_box(frame, count, address)
    from_main_menu(frame, count, address)


if __name__ == "__main__":
    main()
