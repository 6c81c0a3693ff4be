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
    faults_atspi.py hung PROJECT CHAT GATE TAB
                                              a project whose canvas folder doesn't answer:
                                              PROJECT chosen in the sidebar ("-": the one
                                              open at start); the toolbox's word on it;
                                              CHAT chosen and a line typed in it; then GATE
                                              made, and the tab TAB once the folder answers
                                              ("-": no gate, Ctrl+Q while it hangs)
"""
import os
import sys
import threading
import time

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


# While a folder hangs the app answers at once: each step then has this long, so a window
# held in the folder fails the test in seconds rather than at the step's usual bound.
AT_ONCE = min(WAIT, 30)


class Steps:
    """Ends the script when a step outruns AT_ONCE, though the step sits in a call into a
    window that never answers; `gate` is made first."""

    def __init__(self, gate):
        self.gate, self.step, self.end = gate, "start", time.time() + AT_ONCE
        threading.Thread(target=self.watch, daemon=True).start()

    def next(self, step):
        self.step, self.end = step, time.time() + AT_ONCE

    def watch(self):
        while time.time() < self.end:
            time.sleep(0.1)
        report(stuck=self.step)
        self.release()
        os._exit(1)

    def release(self):
        if self.gate != "-":
            open(self.gate, "w").close()


def hung(application, project, chat, tab, gate):
    steps = Steps(gate)
    try:
        frame = find(application, "Lumbra", pyatspi.ROLE_FRAME)
        if project != "-":
            steps.next("choosing " + project)
            press(find(frame, project, pyatspi.ROLE_PUSH_BUTTON))
        steps.next("the toolbox's notice")
        report(notice=wait_label(frame, lambda name: name == "Waiting for the project folder"))
        steps.next("choosing " + chat)
        press(find(frame, chat, pyatspi.ROLE_PUSH_BUTTON))
        composer = field(frame)
        if composer is None:
            raise SystemExit("no composer")
        try:
            composer.queryComponent().grabFocus()
        except Exception:  # GTK may refuse; choosing the chat gives its composer the keyboard
            pass
        steps.next("typing")
        report(typed=type_in(composer, "Still here"))
        steps.next("quitting")
        if gate == "-":
            keys("^Lumbra$", "ctrl+q")
            report(quit=True)
            return
    finally:
        # The test lets the folder answer once the gate is there, also when a step
        # failed, so that a window held in the folder comes back and can be ended.
        steps.release()
    steps.end = float("inf")
    report(tab=find(frame, tab, pyatspi.ROLE_PUSH_BUTTON).name,
           noticeGone=until(lambda: wait_label(frame, lambda name: name == "Waiting for the project folder",
                                               0.1) is None) is not None)


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    application = app(AT_ONCE if mode == "hung" else WAIT)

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

    elif mode == "hung":
        project, chat, gate, tab = args
        hung(application, project, chat, tab, gate)
    else:
        raise SystemExit(f"no mode {mode!r}")


if __name__ == "__main__":
    main()
