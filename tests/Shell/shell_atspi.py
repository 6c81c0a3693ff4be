"""Drives Lumbra's main window through the accessibility tree and the keyboard and
mouse of the X display, as a person would, and prints what it finds as JSON, one object
a line.

    shell_atspi.py new-chat PROJECT          Ctrl+N with PROJECT open
    shell_atspi.py add-project FOLDER NAME   "Add Project…", the chooser answered with FOLDER
    shell_atspi.py delete-chat TITLE         "Delete Chat" from the chat row's context menu
    shell_atspi.py dots PROJECT TITLE GATE   what the rows of a chat started elsewhere say;
                                             GATE is made once the chat shows it is working
    shell_atspi.py unnamed                   the controls without a name, in the window and
                                             the Remote Control sheet
    shell_atspi.py browser                   the browser tab opened with Ctrl+Shift+B: its
                                             controls' names, then its Full Screen button
    shell_atspi.py toolbox                   the tab strip: the browser tab, the add menu's
                                             items, the Library opened from it and closed
    shell_atspi.py commands                  the Toolbox menu's commands by their keys and
                                             through the main menu, and "Remote Control…";
                                             then, the project removed, the same keys again
    shell_atspi.py switch PROJECT OTHER      clicks OTHER, then PROJECT in the sidebar, then the
                                             add menu of PROJECT's toolbox: its items
    shell_atspi.py leave-hung PROJECT HUNG OTHER GATE TAB
                                             clicks HUNG, whose canvas folder doesn't answer,
                                             then OTHER; makes GATE, then clicks HUNG again
                                             once its folder has answered: its tab TAB and
                                             its add menu's items; then OTHER and PROJECT
    shell_atspi.py key COMBO                 presses COMBO (xdotool's name) in the window
"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_driver import WAIT, app, find, gone, has_state, lookup, named, press, report, text_of, until, walk  # noqa: E402


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, check=True).stdout


def x_window(title):
    end = time.time() + WAIT
    while time.time() < end:
        ids = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True).stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.2)
    raise SystemExit(f"no X window named {title!r}")


def keys(window_title, *combos):
    window = x_window(window_title)
    xdotool("windowfocus", "--sync", window)
    for combo in combos:
        xdotool("key", combo)


def largest_x_window(title):
    """The largest X window named `title`: the main window, not a popover's surface that
    bears its name."""
    x_window(title)
    ids = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True).stdout.split()

    def area(window):
        geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
        return int(geometry["WIDTH"]) * int(geometry["HEIGHT"])
    return max(ids, key=area)


def click(frame, node, window_title, window=None, button=1):
    """Clicks `button` (3: the secondary one) in the middle of `node`. The X window holds
    the frame with the same margin on every side (its client-side border)."""
    window = window or x_window(window_title)
    geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
    outer = frame.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    dx = (int(geometry["WIDTH"]) - outer.width) // 2
    dy = (int(geometry["HEIGHT"]) - outer.height) // 2
    xdotool("mousemove", "--window", window, str(box.x + dx + box.width // 2), str(box.y + dy + box.height // 2),
            "click", str(button))


CONTROLS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT,
            pyatspi.ROLE_ENTRY, pyatspi.ROLE_MENU_ITEM, getattr(pyatspi, "ROLE_SWITCH", pyatspi.ROLE_TOGGLE_BUTTON)}


def controls(root):
    """How many controls there are under `root`, and the roles of those without a name."""
    found = [node for node in walk(root) if node.getRole() in CONTROLS]
    return {"count": len(found), "unnamed": [node.getRoleName() for node in found if not node.name]}


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    application = app()
    frame = find(application, "Lumbra", pyatspi.ROLE_FRAME)

    if mode == "new-chat":
        find(frame, args[0], pyatspi.ROLE_PUSH_BUTTON)
        keys("^Lumbra$", "ctrl+n")
        # The new chat's view takes the chat column; an unstarted chat is not listed.
        find(frame, "New chat", pyatspi.ROLE_LABEL)
        report(shown=True)

    elif mode == "add-project":
        press(find(frame, "Add Project\u2026", pyatspi.ROLE_PUSH_BUTTON))
        chooser = "Pick a git repo. A project is always one repo."
        find(application, chooser)
        report(chooser=True)
        keys(chooser, "ctrl+l")
        # The location field opens with the keyboard; the path is typed once it has it,
        # and the chooser accepts once all of it has arrived (a completion may follow it).
        location = until(lambda: next((node for node in walk(application) if node.getRole() == pyatspi.ROLE_TEXT
                                       and node.getState().contains(pyatspi.STATE_FOCUSED)), None))
        xdotool("type", "--delay", "5", args[0])
        if location is not None:
            until(lambda: text_of(location).startswith(args[0]))
        accept = lookup(application, "Add Project", pyatspi.ROLE_PUSH_BUTTON) or find(
            application, "Add Project Add Project", pyatspi.ROLE_PUSH_BUTTON)
        press(accept)
        row = find(frame, args[1], pyatspi.ROLE_PUSH_BUTTON)
        report(added=row.name, expanded=row.getState().contains(pyatspi.STATE_EXPANDED),
               emptyChat=lookup(frame, "No chat open", pyatspi.ROLE_LABEL) is not None)

    elif mode == "delete-chat":
        row = find(frame, args[0], pyatspi.ROLE_PUSH_BUTTON)
        click(frame, row, "^Lumbra$", button=3)
        item = find(application, "Delete Chat")
        report(menu=[item.name])
        press(item)
        report(gone=gone(frame, args[0], pyatspi.ROLE_PUSH_BUTTON))

    elif mode == "dots":
        find(frame, args[0], pyatspi.ROLE_PUSH_BUTTON)
        report(ready=True)
        seen, projectSeen = [], []
        end = time.time() + WAIT
        while time.time() < end and "Waiting for you" not in seen:
            # Rows are recycled as the list changes: each look finds them afresh.
            for name, history in ((args[1], seen), (args[0], projectSeen)):
                try:
                    node = lookup(frame, name, pyatspi.ROLE_PUSH_BUTTON)
                    if node is not None and (not history or history[-1] != node.description):
                        history.append(node.description)
                except Exception:
                    pass
            if "Working" in seen and not os.path.exists(args[2]):
                open(args[2], "w").close()
            time.sleep(0.05)
        report(chat=seen, project=projectSeen)

    elif mode == "unnamed":
        report(window=controls(frame))
        footer = next(node for node in walk(frame)
                      if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name.startswith("Remote Control"))
        press(footer)
        report(sheet=controls(find(application, "Remote Control", pyatspi.ROLE_FRAME)))

    elif mode == "browser":
        find(frame, "shop", pyatspi.ROLE_PUSH_BUTTON)
        keys("^Lumbra$", "ctrl+shift+b")
        find(frame, "Address, port or search")
        names = ["Back", "Forward", "Reload", "Inspect", "Full Screen", "localhost:3000", "localhost:5173",
                 "localhost:8080", "localhost:4321"]
        report(found=[name for name in names if lookup(frame, name, pyatspi.ROLE_PUSH_BUTTON) is not None],
               appearance=[node.name for node in walk(frame) if node.name.startswith("Page appearance: ")],
               unnamed=controls(frame)["unnamed"])
        press(find(frame, "Full Screen", pyatspi.ROLE_PUSH_BUTTON))
        report(fullScreen=find(frame, "Exit Full Screen", pyatspi.ROLE_PUSH_BUTTON).name)

    elif mode == "toolbox":
        find(frame, "shop", pyatspi.ROLE_PUSH_BUTTON)
        find(frame, "No canvas yet", pyatspi.ROLE_LABEL)
        keys("^Lumbra$", "ctrl+shift+b")
        find(frame, "Address, port or search")
        tabs = lambda: named(frame, pyatspi.ROLE_PUSH_BUTTON, ("Browser", "Library", "Close Tab"))  # noqa: E731
        report(tabs=tabs())
        add = next(node for node in walk(frame) if node.name == "Open a canvas, the browser or the Library")
        press(add)
        find(application, "New Canvas", pyatspi.ROLE_MENU_ITEM)
        items = [node.name for node in walk(application) if node.getRole() == pyatspi.ROLE_MENU_ITEM]
        report(menu=items)
        press(find(application, "Library", pyatspi.ROLE_MENU_ITEM))
        find(frame, "Library", pyatspi.ROLE_PUSH_BUTTON)
        report(opened=tabs())
        closes = [node for node in walk(frame) if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == "Close Tab"]
        press(closes[-1])
        report(closed=gone(frame, "Library", pyatspi.ROLE_PUSH_BUTTON),
               browser=find(frame, "Address, port or search") is not None, unnamed=controls(frame)["unnamed"])

    elif mode == "commands":
        find(frame, "shop", pyatspi.ROLE_PUSH_BUTTON)
        tabs = lambda: named(frame, pyatspi.ROLE_PUSH_BUTTON, ("Canvas", "Browser", "Library"))  # noqa: E731
        keys("^Lumbra$", "ctrl+shift+n")
        find(frame, "Canvas", pyatspi.ROLE_PUSH_BUTTON)
        keys("^Lumbra$", "ctrl+shift+l")
        find(frame, "Library", pyatspi.ROLE_PUSH_BUTTON)
        report(tabs=tabs())

        def toolbox_item(title):
            """Opens the main menu's Toolbox submenu and chooses `title` in it."""
            press(find(frame, "Main Menu"))
            press(find(application, "Toolbox", pyatspi.ROLE_MENU_ITEM))
            item = find(application, title, pyatspi.ROLE_MENU_ITEM)
            items = named(application, pyatspi.ROLE_MENU_ITEM,
                          ("New Canvas", "Browser", "Library", "Full Screen", "Exit Full Screen"))
            press(item)
            return items

        report(toolboxMenu=toolbox_item("Full Screen"))
        # The toolbox fills the window: the sidebar goes.
        report(fullScreen=gone(frame, "shop", pyatspi.ROLE_PUSH_BUTTON))
        report(fullScreenMenu=toolbox_item("Exit Full Screen"))
        find(frame, "shop", pyatspi.ROLE_PUSH_BUTTON)
        report(exited=True)

        press(find(frame, "Main Menu"))
        press(find(application, "Remote Control\u2026", pyatspi.ROLE_MENU_ITEM))
        sheet = find(application, "Remote Control", pyatspi.ROLE_FRAME)
        report(remote=sheet.name)
        press(find(sheet, "Done", pyatspi.ROLE_PUSH_BUTTON))
        report(dismissed=gone(application, "Remote Control", pyatspi.ROLE_FRAME))

        # The project removed (the menus shown so far leave surfaces named after the
        # window: the main window is the largest), the toolbox keys do nothing. Full
        # screen still acts, and it comes after them, so once it shows they have been
        # handled.
        click(frame, find(frame, "shop", pyatspi.ROLE_PUSH_BUTTON), "^Lumbra$", largest_x_window("^Lumbra$"),
              button=3)
        press(find(application, "Remove from Lumbra"))
        find(frame, "Add a project to use its toolbox", pyatspi.ROLE_LABEL)
        xdotool("windowfocus", "--sync", largest_x_window("^Lumbra$"))
        for combo in ("ctrl+shift+n", "ctrl+shift+b", "ctrl+shift+l", "ctrl+shift+f"):
            xdotool("key", combo)
        # In full screen the sidebar's "Add Project…" goes.
        report(removedFullScreen=gone(frame, "Add Project\u2026", pyatspi.ROLE_PUSH_BUTTON),
               removedTabs=tabs(),
               placeholder=lookup(frame, "Add a project to use its toolbox", pyatspi.ROLE_LABEL) is not None)

    elif mode == "switch":
        # Each switch makes the toolbox's strip anew; the toolbox shows the project's
        # canvas once it is back.
        for name in (args[1], args[0]):
            click(frame, find(frame, name, pyatspi.ROLE_PUSH_BUTTON), "^Lumbra$", largest_x_window("^Lumbra$"))
            until(lambda: has_state(find(frame, name, pyatspi.ROLE_PUSH_BUTTON), pyatspi.STATE_EXPANDED))
        find(frame, "Home", pyatspi.ROLE_PUSH_BUTTON)
        add = next(node for node in walk(frame) if node.name == "Open a canvas, the browser or the Library")
        click(frame, add, "^Lumbra$", largest_x_window("^Lumbra$"))
        find(application, "New Canvas", pyatspi.ROLE_MENU_ITEM)
        report(menu=[node.name for node in walk(application) if node.getRole() == pyatspi.ROLE_MENU_ITEM])

    elif mode == "leave-hung":
        # The strip made for HUNG goes when OTHER is chosen, while HUNG's folder still
        # hangs; the listing it asked for comes once the folder answers.
        # The rows are there all along and the folder has answered: each step after the
        # gate has a short bound, so an app that ended at the answer fails in seconds.
        project, hung, other, gate, tab = args
        window = largest_x_window("^Lumbra$")
        at_once = min(WAIT, 30)

        def choose(name, timeout=WAIT):
            click(frame, find(frame, name, pyatspi.ROLE_PUSH_BUTTON, timeout), "^Lumbra$", window)
            until(lambda: has_state(find(frame, name, pyatspi.ROLE_PUSH_BUTTON, timeout), pyatspi.STATE_EXPANDED),
                  timeout)

        choose(hung)
        report(notice=find(frame, "Waiting for the project folder").name)
        choose(other)
        open(gate, "w").close()
        choose(hung, at_once)
        report(tab=find(frame, tab, pyatspi.ROLE_PUSH_BUTTON).name)
        add = next(node for node in walk(frame) if node.name == "Open a canvas, the browser or the Library")
        click(frame, add, "^Lumbra$", window)
        find(application, "New Canvas", pyatspi.ROLE_MENU_ITEM)
        report(menu=[node.name for node in walk(application) if node.getRole() == pyatspi.ROLE_MENU_ITEM])
        xdotool("key", "Escape")
        for name in (other, project):
            choose(name)
        report(back=True)

    elif mode == "key":
        find(frame, "shop", pyatspi.ROLE_PUSH_BUTTON)
        keys("^Lumbra$", args[0])
        report(pressed=args[0])

    else:
        raise SystemExit(f"no mode {mode!r}")


if __name__ == "__main__":
    main()
