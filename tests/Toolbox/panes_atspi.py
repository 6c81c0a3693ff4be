"""Works with the toolbox's canvas and plan panes in Lumbra's main window through the
accessibility tree and the X display's mouse and keyboard, as a person would, and
prints what it finds as JSON, one object a line.

    panes_atspi.py canvas MESSAGE   sends MESSAGE in a new chat (the assistant draws two
                                    boards), draws a stroke and adds notes, takes the
                                    last back, zooms, comments on the boards, and sends
                                    the marks to the chat
    panes_atspi.py plan FILE TITLE GATE
                                    waits for the plan pane titled TITLE, clicks and
                                    types in the document view, makes GATE (the test
                                    changes FILE on disk), waits for the new title,
                                    types in the document again, then in the Markdown
                                    right after clicking "Edit the Markdown"
    panes_atspi.py notes MESSAGE WORDS...
                                    sends MESSAGE in a new chat (two boards are
                                    drawn); for each WORDS, from the message box,
                                    clicks the toolbar's Note and types WORDS; then
                                    sends the marks
    panes_atspi.py comment MESSAGE WORDS
                                    the same, but chooses Comment in the toolbar,
                                    clicks on a board and types WORDS and Return
    panes_atspi.py n-key MESSAGE WORDS
                                    the same, but clicks the page with the pen (a
                                    stroke), then types N and WORDS
    panes_atspi.py send MESSAGE     only sends MESSAGE in a new chat
    panes_atspi.py answer BUTTON    presses BUTTON ("Approve", "Keep Planning" or
                                    "Design") in the plan pane once it shows
"""
import os
import subprocess
import sys
import time

import pyatspi

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "common"), os.path.join(here, "..", "Shell"),
                os.path.join(here, "..", "ChatScreen")]
from atspi_driver import WAIT, app, find, gone, has_state, lookup, press, report, text_of, walk  # noqa: E402
from chat_atspi import idle, labels, new_chat_and_send, until, wait_label  # noqa: E402
from shell_atspi import keys, x_window, xdotool  # noqa: E402


def screen_box(frame, node):
    """`node`'s box in the X window's coordinates (the frame sits inside its border)."""
    window = x_window("^Lumbra$")
    geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
    outer = frame.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    dx = (int(geometry["WIDTH"]) - outer.width) // 2
    dy = (int(geometry["HEIGHT"]) - outer.height) // 2
    return window, box.x + dx, box.y + dy, box.width, box.height


def page_area(frame):
    """The canvas page's box, from the controls around it: the header above, the zoom
    control at its right edge and the annotate toolbar centred at its bottom."""
    window, _, header_y, _, header_h = screen_box(frame, find(frame, "Show in Files", pyatspi.ROLE_PUSH_BUTTON))
    _, zoom_x, _, zoom_w, _ = screen_box(frame, find(frame, "Zoom in", pyatspi.ROLE_PUSH_BUTTON))
    _, hand_x, hand_y, _, _ = screen_box(frame, find(frame, "Hand (H)", pyatspi.ROLE_PUSH_BUTTON))
    _, undo_x, _, undo_w, _ = screen_box(frame, find(frame, "Undo (Ctrl+Z)", pyatspi.ROLE_PUSH_BUTTON))
    right = zoom_x + zoom_w + 18
    centre = (hand_x + undo_x + undo_w) // 2
    left = 2 * centre - right
    top = header_y + header_h + 8
    bottom = hand_y - 20
    return window, left, top, right - left, bottom - top


def click(frame, node):
    """Clicks the middle of `node` with the display's pointer."""
    window, x, y, width, height = screen_box(frame, node)
    xdotool("mousemove", "--window", window, str(x + width // 2), str(y + height // 2), "click", "1")


def stroke(window, points):
    xdotool("mousemove", "--window", window, str(points[0][0]), str(points[0][1]))
    xdotool("mousedown", "1")
    for x, y in points[1:]:
        xdotool("mousemove", "--window", window, str(x), str(y))
        time.sleep(0.05)
    xdotool("mouseup", "1")


def matches_send(node):
    try:
        return node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name.startswith("Send ") and node.name.endswith(" to Chat")
    except Exception:
        return False


def comment_box_at(window, x, y):
    """Whether the screen shows a comment's box opened at (`x`, `y`) in `window`: the box's
    colour right of the point and the board's white left of it, so a box opened elsewhere
    earlier doesn't count. The page's own fields are not in the accessibility tree: the
    test looks at the screen, as a person does."""
    width, rows = 32, 6
    raw = subprocess.run(["import", "-window", window, "-crop", f"{width}x{rows}+{x - 12}+{y + 12}", "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    if len(raw) < width * rows * 3:
        return False
    pixels = [[raw[(row * width + column) * 3:(row * width + column) * 3 + 3] for row in range(rows)]
              for column in range(width)]
    left = [pixel for column in pixels[:8] for pixel in column]
    right = [pixel for column in pixels[16:] for pixel in column]
    white = sum(1 for r, g, b in left if min(r, g, b) >= 245) / len(left)
    box = sum(1 for r, g, b in right if r > 235 and b < 235) / len(right)
    return white > 0.9 and box > 0.6


def tool_key(frame, key, button):
    """Types a tool's key on the page and waits for its button to show it chosen. Keys
    reach the page in order: once the tool shows, every key typed before has been taken,
    and no comment's field is open (it would have taken this key as a letter)."""
    xdotool("key", key)
    node = find(frame, button, pyatspi.ROLE_PUSH_BUTTON)
    return until(lambda: has_state(node, pyatspi.STATE_PRESSED), WAIT)


def taken(frame):
    """Whether every key typed so far has reached the page: the field holding them let go
    (Escape), the pen's key and then the hand's show chosen on their buttons, and keys
    reach the page in order."""
    xdotool("key", "Escape")
    return tool_key(frame, "p", "Pen (P)") is not None and tool_key(frame, "h", "Hand (H)") is not None


def send_marks(frame):
    """Sends whatever marks there are with the pane's button."""
    send = until(lambda: next((node for node in walk(frame) if matches_send(node)), None), WAIT)
    report(marks=send.name if send else None)
    if send:
        click(frame, send)
        report(sent=gone(frame, send.name, pyatspi.ROLE_PUSH_BUTTON, WAIT))


def boards_drawn(frame, message):
    """Sends `message` in a new chat and waits for the assistant's two boards and the end
    of its turn. The message box has the keyboard then, as after every send; returned."""
    composer = new_chat_and_send(frame, message)
    report(boards=wait_label(frame, lambda name: name == "2 boards", WAIT), idle=idle(frame))
    report(composerFocused=until(lambda: has_state(composer, pyatspi.STATE_FOCUSED), WAIT) is not None)
    return composer


def notes(frame, message, *words):
    composer = boards_drawn(frame, message)
    for count, text in enumerate(words, 1):
        # Back to the message box for each note.
        click(frame, composer)
        report(**{f"composerFocused{count}": until(lambda: has_state(composer, pyatspi.STATE_FOCUSED), WAIT) is not None})
        click(frame, find(frame, "Note (N)", pyatspi.ROLE_PUSH_BUTTON))
        find(frame, f"Send {count} to Chat", pyatspi.ROLE_PUSH_BUTTON, WAIT)
        xdotool("type", "--delay", "30", text)
        report(**{f"taken{count}": taken(frame)})
    report(composer=text_of(composer))
    send_marks(frame)


def comment(frame, message, words):
    composer = boards_drawn(frame, message)
    button = find(frame, "Comment (C)", pyatspi.ROLE_PUSH_BUTTON)
    click(frame, button)
    report(chosen=until(lambda: has_state(button, pyatspi.STATE_PRESSED), WAIT) is not None)
    window, left, top, width, height = page_area(frame)
    x, y = left + width // 4, top + height // 2
    xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")
    report(box=until(lambda: comment_box_at(window, x, y), WAIT) is not None)
    xdotool("type", "--delay", "30", words)
    xdotool("key", "Return")
    report(kept=until(lambda: lookup(frame, "Send 1 to Chat", pyatspi.ROLE_PUSH_BUTTON), WAIT) is not None)
    report(composer=text_of(composer))
    send_marks(frame)


def n_key(frame, message, words):
    composer = boards_drawn(frame, message)
    click(frame, find(frame, "Pen (P)", pyatspi.ROLE_PUSH_BUTTON))
    window, left, top, width, height = page_area(frame)
    y = top + height // 2
    stroke(window, [(left + width * 20 // 100 + step * 10, y + step * 3) for step in range(8)])
    report(stroke=until(lambda: lookup(frame, "Send 1 to Chat", pyatspi.ROLE_PUSH_BUTTON), WAIT) is not None)
    report(hand=tool_key(frame, "h", "Hand (H)") is not None)
    xdotool("key", "n")
    report(note=until(lambda: lookup(frame, "Send 2 to Chat", pyatspi.ROLE_PUSH_BUTTON), WAIT) is not None)
    xdotool("type", "--delay", "30", words)
    report(taken=taken(frame), composer=text_of(composer))
    send_marks(frame)


def zoom_label(frame):
    return wait_label(frame, lambda name: name.endswith("%") and name[:-1].isdigit(), WAIT)


def changed_zoom(frame, before):
    return until(lambda: next((name for name in labels(frame)
                               if name.endswith("%") and name[:-1].isdigit() and name != before), None), WAIT)


def canvas(frame, message):
    new_chat_and_send(frame, message)
    boards = wait_label(frame, lambda name: name == "2 boards", WAIT)
    report(boards=boards, boardsSeenAt=time.time())

    press(find(frame, "Pen (P)", pyatspi.ROLE_PUSH_BUTTON))
    window, left, top, width, height = page_area(frame)
    y = top + height // 2
    # The pen went to the page as the button was pressed, ahead of any stroke.
    stroke(window, [(left + width * 20 // 100 + step * 10, y + step * 3) for step in range(8)])
    report(stroke=until(lambda: lookup(frame, "Send 1 to Chat", pyatspi.ROLE_PUSH_BUTTON), WAIT) is not None)

    # Comments, clicked on a board with the real pointer and typed: Return keeps one and
    # Escape drops one. A click reaches a web page by another queue than the keys, and may
    # overtake keys typed before it, or be overtaken by keys typed after it: as a person
    # does, each step waits to see the last one's effect. (A click away from a comment is
    # the canvas session tests' part, where the page's field can be read.)
    marks = 1
    for step, (words, end) in enumerate([("Use the brand green here", "Return"), ("Drop this one", "Escape"),
                                         ("Keep the footer", "Return")]):
        x = left + width * (20 + 8 * step) // 100
        tool_key(frame, "h", "Hand (H)")
        tool_key(frame, "c", "Comment (C)")
        xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")
        report(**{f"box{step}": until(lambda: comment_box_at(window, x, y), WAIT) is not None})
        xdotool("type", "--delay", "30", words)
        xdotool("key", end)
        if end == "Return":
            marks += 1
            until(lambda: lookup(frame, f"Send {marks} to Chat", pyatspi.ROLE_PUSH_BUTTON), WAIT)
    shown = next(node for node in walk(frame) if matches_send(node)).name
    report(comments=shown)

    # Counted from what the comments left, so that a wrong count there still sends the
    # marks and the test shows what they were.
    count = int(shown.split()[1])
    press(find(frame, "Note (N)", pyatspi.ROLE_PUSH_BUTTON))
    report(note=until(lambda: lookup(frame, f"Send {count + 1} to Chat", pyatspi.ROLE_PUSH_BUTTON), WAIT) is not None)
    press(find(frame, "Undo (Ctrl+Z)", pyatspi.ROLE_PUSH_BUTTON))
    report(undone=until(lambda: lookup(frame, f"Send {count} to Chat", pyatspi.ROLE_PUSH_BUTTON), WAIT) is not None)
    press(find(frame, "Note (N)", pyatspi.ROLE_PUSH_BUTTON))
    send = find(frame, f"Send {count + 1} to Chat", pyatspi.ROLE_PUSH_BUTTON, WAIT)

    before = zoom_label(frame)
    press(find(frame, "Zoom in", pyatspi.ROLE_PUSH_BUTTON))
    zoomed_in = changed_zoom(frame, before)
    press(find(frame, "Zoom out", pyatspi.ROLE_PUSH_BUTTON))
    zoomed_out = changed_zoom(frame, zoomed_in)
    press(find(frame, "Zoom in", pyatspi.ROLE_PUSH_BUTTON))
    again = changed_zoom(frame, zoomed_out)
    press(find(frame, "Fit", pyatspi.ROLE_PUSH_BUTTON))
    fitted = changed_zoom(frame, again)
    report(zoom=[before, zoomed_in, zoomed_out, fitted])

    press(send)
    report(sent=gone(frame, send.name, pyatspi.ROLE_PUSH_BUTTON, WAIT))


def click_below_plan(frame, offset):
    """Clicks the plan page `offset` points under the pane's header, at its middle."""
    window, x, y, w, h = screen_box(frame, find(frame, "More", None, WAIT))
    xdotool("mousemove", "--window", window, str(x - 200), str(y + h + offset), "click", "1")


def plan(frame, file, title, gate):
    # The test changes the file once the gate is open; it opens even when a step before
    # fails, so that the test never waits on a script that has given up.
    try:
        report(title=wait_label(frame, lambda name: name == title, WAIT))
        # The document view takes no keys: clicked under the plan and typed at, the file
        # stays as it was.
        click_below_plan(frame, 300)
        xdotool("type", "--delay", "20", "ab")
        report(afterKeys=open(file).read())
    finally:
        open(gate, "w").close()
    started = time.time()
    changed = wait_label(frame, lambda name: name == "Shipping rates", WAIT)
    report(changed=changed, changedAfter=round(time.time() - started, 2))
    click_below_plan(frame, 300)
    xdotool("type", "--delay", "20", "c")
    # Switched to the Markdown with a click, the field has the keyboard at once, its caret
    # at the end: the words typed right away land there.
    window, x, y, w, h = screen_box(frame, find(frame, "Edit the Markdown", pyatspi.ROLE_PUSH_BUTTON))
    xdotool("mousemove", "--window", window, str(x + w // 2), str(y + h // 2), "click", "1")
    xdotool("type", "--delay", "20", "Check the totals.")
    end = time.time() + WAIT
    while time.time() < end and not open(file).read().endswith("Check the totals."):
        time.sleep(0.1)
    report(typed=open(file).read())


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    frame = find(app(), "Lumbra", pyatspi.ROLE_FRAME)
    if mode == "canvas":
        canvas(frame, *args)
    elif mode == "plan":
        plan(frame, *args)
    elif mode == "notes":
        notes(frame, *args)
    elif mode == "comment":
        comment(frame, *args)
    elif mode == "n-key":
        n_key(frame, *args)
    elif mode == "send":
        new_chat_and_send(frame, args[0])
        report(sent=True)
    elif mode == "answer":
        button = find(frame, args[0], pyatspi.ROLE_PUSH_BUTTON, WAIT)
        press(button)
        report(pressed=args[0])
    else:
        raise SystemExit(f"no mode {mode!r}")


if __name__ == "__main__":
    main()
