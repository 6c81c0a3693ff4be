"""Drives Lumbra's design gallery through the accessibility tree, as a screen reader
would, and prints what it finds as JSON, one object a line.

    gallery_atspi.py menu     opens the gallery from the main window's main menu
    gallery_atspi.py direct   expects `lumbra --gallery` to have opened it alone
"""
import json
import sys
import time

import pyatspi

DEADLINE = time.time() + 40


def report(**fields):
    print(json.dumps(fields), flush=True)


def app():
    while time.time() < DEADLINE:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            if child is not None and child.name in ("lumbra", "Lumbra", "app.lumbra.Lumbra"):
                return child
        time.sleep(0.2)
    raise SystemExit("no lumbra on the accessibility bus")


def walk(node, depth=0):
    yield node
    if depth > 60:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find(root, name, role=None, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for node in walk(root):
            if node.name == name and (role is None or node.getRole() == role):
                return node
        time.sleep(0.2)
    raise SystemExit(f"nothing named {name!r}")


def windows(application):
    return [application.getChildAtIndex(i).name for i in range(application.childCount)]


def press(node):
    """Clicks `node`, or the first control inside it that can be clicked (a menu button
    reads as a button around its toggle)."""
    for candidate in walk(node):
        try:
            action = candidate.queryAction()
        except NotImplementedError:
            continue
        for i in range(action.nActions):
            if action.getName(i) in ("click", "activate", "press"):
                action.doAction(i)
                return
    raise SystemExit(f"nothing to click in {node.name!r}")


def states(node):
    return node.getState()


def main():
    mode = sys.argv[1]
    application = app()
    if mode == "menu":
        main_window = find(application, "Lumbra", pyatspi.ROLE_FRAME)
        press(find(main_window, "Main Menu"))
        press(find(application, "Design Gallery", timeout=10))
    gallery = find(application, "Design Gallery", pyatspi.ROLE_FRAME)
    report(windows=windows(application))

    appearance = find(gallery, "Appearance")
    segments = [appearance.getChildAtIndex(i) for i in range(appearance.childCount)]
    report(segments=[s.name for s in segments],
           selected=[s.name for s in segments if states(s).contains(pyatspi.STATE_SELECTED)])
    press(find(appearance, "Dark"))
    time.sleep(0.5)
    report(afterDark=[s.name for s in segments if states(s).contains(pyatspi.STATE_SELECTED)])

    theme = find(gallery, "Theme")
    report(theme=[theme.getChildAtIndex(i).name for i in range(theme.childCount)
                  if states(theme.getChildAtIndex(i)).contains(pyatspi.STATE_SELECTED)])

    disabled = find(gallery, "Disabled", pyatspi.ROLE_PUSH_BUTTON)
    report(disabledSensitive=states(disabled).contains(pyatspi.STATE_SENSITIVE),
           startSensitive=states(find(gallery, "Start chat", pyatspi.ROLE_PUSH_BUTTON)).contains(pyatspi.STATE_SENSITIVE))

    intent = find(gallery, "Plan mode")
    report(intentChildren=[intent.getChildAtIndex(i).name for i in range(intent.childCount)])
    divider = find(gallery, "Earlier")
    report(dividerChildren=divider.childCount)
    # Icons, glyphs, tiles and dots are hidden: no image of the set is in the tree.
    names = [node.name for node in walk(gallery)]
    report(iconNamesInTree=[n for n in names if n in ("align-left", "xmark-circle-solid", "warning-triangle")],
           images=sum(1 for node in walk(gallery) if node.getRole() == pyatspi.ROLE_IMAGE))


main()
