"""Settings and utility commands under the full-screen driver: #shell hands the terminal
over and takes it back, #suspend stops and resumes, #keypad and #retain work, and #info
reports the terminal."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, Tui, binary_from_argv, check  # noqa: E402

BINARY = binary_from_argv()


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    return text[text.rindex(")") + 2]


def shell_hands_the_terminal_over():
    with Tui(BINARY, "shell", 60, 12) as t:
        t.wait_text("Varnel is built by")
        t.line("#shell {printf 'name? '; read x; echo got:$x; sleep 1}")
        t.wait_text("name?")
        # The command reads the terminal itself, in the terminal's own line mode.
        t.line("abc")
        t.wait_text("got:abc")
        t.wait_text("#OK COMMAND EXECUTED.")
        t.line("#showme back in the client")
        t.wait_text("back in the client")
        check(t.cursor()[1] == t.rows - 1, "cursor not on the input line: %r" % (t.cursor(),))
        t.line("#end")
        check(t.wait_exit() == 0, "exit status")


def suspend_and_continue():
    with Tui(BINARY, "suspend", 60, 12) as t:
        t.wait_text("Varnel is built by")
        pid = t.pid()
        t.line("#suspend")
        deadline = time.time() + 5
        while process_state(pid) != "T" and time.time() < deadline:
            time.sleep(0.02)
        check(process_state(pid) == "T", "the client did not stop")
        os.kill(pid, signal.SIGCONT)
        t.line("#showme resumed")
        t.wait_text("resumed")
        t.line("#end")
        check(t.wait_exit() == 0, "exit status")


def keypad_retain_and_info():
    with Tui(BINARY, "info", 60, 40) as t:
        t.wait_text("Varnel is built by")
        t.line("#info")
        t.wait_text("Terminal size: 60x40, keypad: cursor/numeric mode, retain: 0")
        t.line("#keypad")
        t.wait_text("#KEYPAD NOW WORKS IN THE ALTERNATE MODE.")
        t.line("#retain on")
        t.wait_text("#INPUT BAR WILL NOW RETAIN THE LAST LINE TYPED.")
        t.line("#info")
        t.wait_text("Terminal size: 60x40, keypad: alt mode, retain: 1")
        t.line("#keypad off")
        t.wait_text("#KEYPAD KEYS ARE NOW EQUAL TO NON-KEYPAD ONES.")
        t.line("#end")
        check(t.wait_exit() == 0, "exit status")


checks = Checks()
checks.case("#shell hands the terminal over and takes it back", shell_hands_the_terminal_over)
checks.case("#suspend stops until continued", suspend_and_continue)
checks.case("#keypad, #retain and #info on a terminal", keypad_retain_and_info)
checks.done()
