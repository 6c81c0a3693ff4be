"""What the scripts that drive Lumbra through the accessibility tree share: finding the
app on the bus, walking and searching its tree, pressing controls, and reporting JSON,
one object a line, for the test that runs the script."""
import json
import os
import time

import pyatspi
from gi.repository import Atspi, GLib

# How long a step waits for the app: set by the test, as long as the test can afford, so
# that a loaded machine taking its time over a window or a page fails nothing.
WAIT = float(os.environ.get("LUMBRA_STEP_WAIT", "60"))

# A call into the app waits as long as a loaded machine may take to answer it (the
# library's own bound is under a second).
Atspi.set_timeout(int(WAIT * 1000), int(WAIT * 1000))


def report(**fields):
    print(json.dumps(fields), flush=True)


def app(timeout=WAIT):
    end = time.time() + timeout
    while time.time() < end:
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
    try:
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except GLib.GError:
        # Gone while we looked (a closing dialog): nothing below it to find.
        return
    for child in children:
        if child is not None:
            yield from walk(child, depth + 1)


def role_and_name(node):
    """A node's role and name, or (None, None) for a node gone while it is read (a view
    rebuilt as the test looks)."""
    try:
        return node.getRole(), node.name
    except GLib.GError:
        return None, None


def matches(node, name, role):
    try:
        return node.name == name and (role is None or node.getRole() == role)
    except GLib.GError:
        return False


def lookup(root, name, role=None):
    for node in walk(root):
        if matches(node, name, role):
            return node
    return None


def named(root, role, among):
    """The names, in `among`, of the nodes of `role` below `root`, in tree order; a node
    gone while it is read (the tree changes as the app works) is passed over."""
    found = []
    for node in walk(root):
        try:
            if node.getRole() == role and node.name in among:
                found.append(node.name)
        except GLib.GError:
            continue
    return found


def until(look, timeout=WAIT):
    """What `look` finds, looking again until it finds something; None at the end. A look
    that answers a yes or no finds only a yes: False is looked for again, like None."""
    end = time.time() + timeout
    while time.time() < end:
        try:
            found = look()
        except Exception:  # a node went away while it was read
            found = None
        if found is not None and found is not False:
            return found
        time.sleep(0.1)
    return None


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def has_state(node, state):
    return node.getState().contains(state)


def find(root, name, role=None, timeout=WAIT):
    end = time.time() + timeout
    while time.time() < end:
        node = lookup(root, name, role)
        if node is not None:
            return node
        time.sleep(0.2)
    raise SystemExit(f"nothing named {name!r}")


def gone(root, name, role=None, timeout=WAIT):
    end = time.time() + timeout
    while time.time() < end:
        if lookup(root, name, role) is None:
            return True
        time.sleep(0.2)
    return False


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
