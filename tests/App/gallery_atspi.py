"""Drives Lumbra's design gallery through the accessibility tree, as a screen reader
would, and prints what it finds as JSON, one object a line.

    gallery_atspi.py menu     opens the gallery from the main window's main menu
    gallery_atspi.py direct   expects `lumbra --gallery` to have opened it alone
"""
import os
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_driver import app, find, press, report, until, walk  # noqa: E402


def windows(application):
    return [application.getChildAtIndex(i).name for i in range(application.childCount)]


def states(node):
    return node.getState()


def main():
    mode = sys.argv[1]
    application = app()
    if mode == "menu":
        main_window = find(application, "Lumbra", pyatspi.ROLE_FRAME)
        press(find(main_window, "Main Menu"))
        press(find(application, "Design Gallery"))
    gallery = find(application, "Design Gallery", pyatspi.ROLE_FRAME)
    report(windows=windows(application))

    appearance = find(gallery, "Appearance")
    segments = [appearance.getChildAtIndex(i) for i in range(appearance.childCount)]
    report(segments=[s.name for s in segments],
           selected=[s.name for s in segments if states(s).contains(pyatspi.STATE_SELECTED)])
    press(find(appearance, "Dark"))
    selected = lambda: [s.name for s in segments if states(s).contains(pyatspi.STATE_SELECTED)]  # noqa: E731
    until(lambda: selected() == ["Dark"])
    report(afterDark=selected())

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
