"""Chats with the assistant in Lumbra's main window through the accessibility tree and
the keyboard of the X display, as a person would, and prints what it finds as JSON,
one object a line. Every mode but "find" starts a new chat in the project "shop" with
Ctrl+N and sends MESSAGE by typing it and pressing Return.

    chat_atspi.py stream MESSAGE PART REPLY GATE
                                              the reply streams in: PART (then GATE is
                                              made), then REPLY
    chat_atspi.py cut-off MESSAGE PART GATE NEXT NEXTPART NEXTGATE NEXTREPLY
                                              PART streams in, then (GATE made) Claude
                                              stops; then NEXT is sent and its reply
                                              streams: NEXTPART, then (NEXTGATE made)
                                              NEXTREPLY; "during" and "after": where the
                                              texts show, top to bottom
    chat_atspi.py allow MESSAGE REPLY         a permission card's Allow, then REPLY
    chat_atspi.py ctrl-return MESSAGE DRAFT REPLY
                                              with DRAFT typed in the focused message
                                              box, Ctrl+Return answers the card; REPLY
    chat_atspi.py tool MESSAGE TOOL GATE      TOOL's row runs, then (GATE made) Claude
                                              stops; "ran": the states of the tool rows
    chat_atspi.py stop MESSAGE                Escape while the turn works
    chat_atspi.py plan MESSAGE REPLY          after REPLY, the Plan chip
    chat_atspi.py error MESSAGE TEXT          the start error, a label beginning with TEXT
    chat_atspi.py send MESSAGE                only sends
    chat_atspi.py design DESIGN PLAIN THEN STALL STALLED
                                              with the Canvas chip on, writes STALLED to
                                              the file STALL, sends DESIGN, then PLAIN as
                                              it stands; "notices": the chat's waiting
                                              notices once PLAIN shows; THEN "quit" quits
                                              with Ctrl+Q, "stay" leaves the app as it is
    chat_atspi.py notice PREFIX               in the chat on screen, the first label
                                              beginning with PREFIX
    chat_atspi.py find CHAT REPLY             opens CHAT from the sidebar and finds REPLY
    chat_atspi.py tools CHAT TOOL             opens CHAT from the sidebar once TOOL's row
                                              shows; "ran" as for "tool"
"""
import os
import sys

import pyatspi

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "common"), os.path.join(here, "..", "Shell")]
from atspi_driver import WAIT, app, find, has_state, press, report, role_and_name, text_of, until, walk  # noqa: E402
from shell_atspi import keys, xdotool  # noqa: E402

FIELD = ("Ask Claude\u2026", "Reply, or ask for a change\u2026")


def field(frame, names=FIELD, timeout=WAIT):
    """The composer's text field, once it is named one of `names`: its placeholder,
    which says whether the turn works."""
    return until(lambda: next((node for node in walk(frame)
                               if role_and_name(node) in ((pyatspi.ROLE_TEXT, name) for name in names)), None),
                 timeout)


def idle(frame, timeout=WAIT):
    return field(frame, FIELD[:1], timeout) is not None


def working(frame, timeout=WAIT):
    return field(frame, FIELD[1:], timeout) is not None


def labels(frame):
    return [name for role, name in map(role_and_name, walk(frame)) if role == pyatspi.ROLE_LABEL and name]


def wait_label(frame, test, timeout=WAIT):
    return until(lambda: next((name for name in labels(frame) if test(name)), None), timeout)


def tool_rows(frame):
    """The tool rows on screen: their state ("Running", "Done", "Failed") by summary."""
    return {node.name: node.description for node in walk(frame)
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.description in ("Running", "Done", "Failed")}


def finished_tools(frame):
    """The tool rows once there are some and none is running (or as they are at the end
    of the wait)."""
    until(lambda: bool(rows := tool_rows(frame)) and "Running" not in rows.values())
    return tool_rows(frame)


def column(frame, names):
    """The labels that begin with one of `names`, top to bottom on screen, each as the
    name it begins with, or as its whole text when it holds more than that name."""
    shown = []
    for node in walk(frame):
        if node.getRole() != pyatspi.ROLE_LABEL or not node.name or not has_state(node, pyatspi.STATE_VISIBLE):
            continue
        for name in names:
            if node.name.strip().startswith(name):
                text = name if node.name.strip() == name else node.name
                shown.append((node.queryComponent().getExtents(pyatspi.WINDOW_COORDS).y, text))
                break
    return [text for _, text in sorted(shown, key=lambda pair: pair[0])]


def type_in(composer, text):
    """Types `text` into `composer` once it has the keyboard; what it holds once all of
    it has arrived."""
    until(lambda: has_state(composer, pyatspi.STATE_FOCUSED))
    xdotool("type", "--delay", "5", text)
    until(lambda: text_of(composer) == text)
    return text_of(composer)


def new_chat_and_send(frame, message):
    find(frame, "shop", pyatspi.ROLE_PUSH_BUTTON)
    keys("^Lumbra$", "ctrl+n")
    # The new chat's field takes the focus as it comes on screen.
    composer = field(frame)
    if composer is None:
        raise SystemExit("no composer")
    report(typed=type_in(composer, message))
    keys("^Lumbra$", "Return")
    return composer


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    application = app()
    frame = find(application, "Lumbra", pyatspi.ROLE_FRAME)

    if mode == "stream":
        message, part, reply, gate = args
        composer = new_chat_and_send(frame, message)
        report(fieldAfterSend=text_of(composer))
        report(asked=wait_label(frame, lambda name: name == message) is not None)
        streamed = wait_label(frame, lambda name: name.startswith(part) and name != reply)
        report(streamed=streamed)
        open(gate, "w").close()
        report(replied=wait_label(frame, lambda name: name == reply) is not None)
        report(idle=idle(frame))

    elif mode == "cut-off":
        message, part, gate, following, next_part, next_gate, next_reply = args
        new_chat_and_send(frame, message)
        report(streamed=wait_label(frame, lambda name: name.startswith(part)) is not None)
        open(gate, "w").close()
        report(stopped=wait_label(frame, lambda name: name.startswith("Claude stopped")) is not None)
        report(idle=idle(frame))
        composer = field(frame)
        type_in(composer, following)
        keys("^Lumbra$", "Return")
        names = [part, "Claude stopped.", following, next_part]
        report(nextStreamed=wait_label(frame, lambda name: next_part in name and name != next_reply)
               is not None)
        report(during=column(frame, names))
        open(next_gate, "w").close()
        report(replied=wait_label(frame, lambda name: name == next_reply) is not None)
        report(nextIdle=idle(frame))
        report(after=column(frame, names))

    elif mode == "allow":
        message, reply = args
        new_chat_and_send(frame, message)
        allow = find(frame, "Allow", pyatspi.ROLE_PUSH_BUTTON)
        report(card=allow is not None, asking=wait_label(frame, lambda name: name == "Asking") is not None)
        press(allow)
        report(replied=wait_label(frame, lambda name: name == reply) is not None)
        report(idle=idle(frame))

    elif mode == "ctrl-return":
        message, draft, reply = args
        composer = new_chat_and_send(frame, message)
        find(frame, "Allow", pyatspi.ROLE_PUSH_BUTTON)
        xdotool("type", "--delay", "5", draft)
        drafted = until(lambda: draft if text_of(composer) == draft else None)
        report(focused=composer.getState().contains(pyatspi.STATE_FOCUSED), drafted=drafted or text_of(composer))
        keys("^Lumbra$", "ctrl+Return")
        report(replied=wait_label(frame, lambda name: name == reply) is not None)
        report(idle=idle(frame), draftAfter=text_of(composer))

    elif mode == "tool":
        message, tool, gate = args
        new_chat_and_send(frame, message)
        report(running=until(lambda: tool_rows(frame).get(tool) == "Running") is not None)
        open(gate, "w").close()
        report(stopped=wait_label(frame, lambda name: name.startswith("Claude stopped")) is not None)
        report(idle=idle(frame))
        report(ran=finished_tools(frame))

    elif mode == "tools":
        chat, tool = args
        press(find(frame, chat, pyatspi.ROLE_PUSH_BUTTON))
        report(shown=until(lambda: tool if tool in tool_rows(frame) else None) is not None)
        report(idle=idle(frame), ran=finished_tools(frame))

    elif mode == "stop":
        new_chat_and_send(frame, args[0])
        report(working=working(frame))
        keys("^Lumbra$", "Escape")
        report(stopped=idle(frame))

    elif mode == "plan":
        message, reply = args
        new_chat_and_send(frame, message)
        report(replied=wait_label(frame, lambda name: name == reply) is not None)
        chip = find(frame, "Plan")
        press(chip)
        until(lambda: has_state(chip, pyatspi.STATE_PRESSED) or has_state(chip, pyatspi.STATE_CHECKED))
        state = chip.getState()
        report(planOn=state.contains(pyatspi.STATE_PRESSED) or state.contains(pyatspi.STATE_CHECKED),
               planLabel=wait_label(frame, lambda name: name == "Plan mode") is not None)

    elif mode == "error":
        message, text = args
        new_chat_and_send(frame, message)
        error = wait_label(frame, lambda name: name.startswith(text))
        report(error=error)
        if error is None:
            report(labels=labels(frame))

    elif mode == "send":
        new_chat_and_send(frame, args[0])
        report(sent=True)

    elif mode == "design":
        design, plain, then, stall, stalled = args
        find(frame, "shop", pyatspi.ROLE_PUSH_BUTTON)
        keys("^Lumbra$", "ctrl+n")
        composer = field(frame)
        if composer is None:
            raise SystemExit("no composer")
        press(find(frame, "Canvas", pyatspi.ROLE_PUSH_BUTTON))
        report(designing=find(frame, "Design on Home", pyatspi.ROLE_PUSH_BUTTON) is not None)
        # The toolbox has its canvas: the canvas folder's listings wait from now on.
        with open(stall, "w") as held:
            held.write(stalled)
        for message in (design, plain):
            type_in(composer, message)
            keys("^Lumbra$", "Return")
            until(lambda: text_of(composer) == "")
        # PLAIN shows as it waits, or in the transcript once it has left (or both as its
        # notice goes): either way every notice ahead of it is on screen by then.
        report(plainShown=wait_label(frame, lambda name: name == plain or name.endswith(": " + plain)))
        # The chat's own notices name the message that waits; the canvas tab, whose
        # folder waits too, says so in words of its own.
        report(notices=[name for name in labels(frame)
                        if name.startswith("Waiting for ") and name.endswith((": " + design, ": " + plain))])
        if then == "quit":
            keys("^Lumbra$", "ctrl+q")

    elif mode == "notice":
        report(notice=wait_label(frame, lambda name: name.startswith(args[0])))

    elif mode == "paragraph":
        new_chat_and_send(frame, args[0])

        def texts():
            """The names of the texts in the window, and the nodes: a node gone while it
            is read is passed over."""
            for node in walk(frame):
                try:
                    if node.getRole() == pyatspi.ROLE_TEXT:
                        yield node.name, node
                except Exception:
                    continue

        # The reply's one text; the other is the message box.
        paragraph = until(lambda: next((node for name, node in texts() if name not in FIELD), None))
        if paragraph is None:
            raise SystemExit(f"no text but the message box: {[name for name, _ in texts()]!r}")
        text = paragraph.queryText()
        report(name=paragraph.name, role=paragraph.getRoleName(), text=text.getText(0, -1),
               count=text.characterCount)

    elif mode == "find":
        chat, reply = args
        press(find(frame, chat, pyatspi.ROLE_PUSH_BUTTON))
        report(replied=wait_label(frame, lambda name: name == reply) is not None,
               idle=idle(frame))

    else:
        raise SystemExit(f"no mode {mode!r}")


if __name__ == "__main__":
    main()
