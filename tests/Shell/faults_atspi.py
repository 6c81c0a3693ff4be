"""Reads what Lumbra tells the person when something went wrong at start, through the
accessibility tree and the keyboard of the X display, and prints what it finds as JSON,
one object a line.

    faults_atspi.py alert PREFIX              the alert whose text begins with PREFIX,
                                              then its OK
    faults_atspi.py waiting PREFIX MESSAGE REPLY GATE
                                              the alert as above; then MESSAGE typed in
                                              the open chat's composer and sent: what the
                                              composer and the chat show; GATE is made
                                              once it waits; then whether it leaves and
                                              REPLY comes back
"""
import os
import sys

import pyatspi

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "common"), os.path.join(here, "..", "ChatScreen")]
from atspi_driver import WAIT, app, find, press, report, walk  # noqa: E402
from chat_atspi import field, labels, text_of, type_in, until, wait_label  # noqa: E402
from shell_atspi import keys  # noqa: E402


def alert(application, prefix):
    text = wait_label(application, lambda name: name.startswith(prefix), 60)
    report(alert=text)
    if text is None:
        report(labels=labels(application))
        raise SystemExit("no alert")
    ok = until(lambda: next((node for node in walk(application) if node.name == "OK"), None))
    if ok is None:
        report(nodes=[[node.getRoleName(), node.name] for node in walk(application) if node.name])
        raise SystemExit("no OK")
    try:
        press(ok)
    except SystemExit:
        # The button's label reads "OK"; the button around it takes the click.
        press(ok.parent)
    report(dismissed=until(lambda: wait_label(application, lambda name: name == text, 0.1) is None, WAIT) is not None)


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    application = app()

    if mode == "alert":
        alert(application, args[0])

    elif mode == "waiting":
        prefix, message, reply, gate = args
        alert(application, prefix)
        frame = find(application, "Lumbra", pyatspi.ROLE_FRAME)
        composer = field(frame)
        if composer is None:
            raise SystemExit("no composer")
        type_in(composer, message)
        keys("^Lumbra$", "Return")
        waiting = "Waiting for Lumbra's agent: " + message
        report(waiting=wait_label(frame, lambda name: name == waiting) is not None, fieldAfterSend=text_of(composer))
        open(gate, "w").close()
        report(left=until(lambda: wait_label(frame, lambda name: name == waiting, 0.1) is None, WAIT) is not None)
        report(replied=wait_label(frame, lambda name: name == reply, 60) is not None)


if __name__ == "__main__":
    main()
