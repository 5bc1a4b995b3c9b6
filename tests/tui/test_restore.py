"""The terminal is given back in its ordinary state however the client ends: #end, ^D in the
null session, the end of its input, the quit signals and a fatal signal; and while it is
suspended."""

import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, Tui, binary_from_argv, check  # noqa: E402

BINARY = binary_from_argv()


def ended(t, status, text=None):
    code = t.wait_exit()
    check(code == status, "exit status %d, expected %d; stderr: %s" % (code, status, t.stderr()))
    problems = t.terminal_restored()
    check(not problems, "; ".join(problems))
    if text:
        t.wait_text(text)


def started(name, **kw):
    t = Tui(BINARY, name, 60, 12, **kw)
    t.wait_text("Varnel is built by")
    t.wait_cursor(0, 11)
    return t


def end_command():
    with started("end") as t:
        t.line("#end")
        ended(t, 0, "Goodbye!")


def ctrl_d():
    with started("ctrld") as t:
        t.raw(b"\x04")  # on an empty line in the null session: #zap, which ends the program
        ended(t, 0)


def end_of_input():
    with Tui(BINARY, "eof", 60, 12, args=["-i"], stdin="/dev/null") as t:
        ended(t, 0)
        check("Warning! isatty() reports stdin is not a terminal." in t.stderr(),
              "no warning: %r" % t.stderr())


def quit_signals():
    with started("term") as t:
        os.kill(t.pid(), signal.SIGTERM)
        ended(t, 0, "Terminated")
    with started("int") as t:
        t.keys("C-c")
        ended(t, 0)
    with started("segv") as t:
        os.kill(t.pid(), signal.SIGSEGV)
        ended(t, 128 + signal.SIGSEGV)


def stty_of(t):
    tty = t.pane("#{pane_tty}")
    return subprocess.run(["stty", "-F", tty, "-g"], capture_output=True, text=True).stdout.strip()


def suspend_and_resume():
    with started("suspend") as t:
        with open(t.stty_file + ".before") as f:
            cooked = f.read().strip()
        raw = stty_of(t)
        check(raw != cooked, "the client did not change the terminal settings")
        t.line("#showme still here")
        t.wait_text("still here")
        pid = t.pid()
        os.kill(pid, signal.SIGTSTP)
        deadline = time.time() + 5
        while stty_of(t) != cooked:
            check(time.time() < deadline, "settings not restored while suspended")
            time.sleep(0.02)
        check(t.pane("#{wrap_flag}") == "1" and t.pane("#{cursor_flag}") == "1",
              "screen modes not restored while suspended")
        # Something else draws on the terminal meanwhile; resuming draws the screen again.
        t.tmux("send-keys", "-t", "t", "-R")
        t.tmux("clear-history", "-t", "t")
        os.kill(pid, signal.SIGCONT)
        deadline = time.time() + 5
        while stty_of(t) != raw:
            check(time.time() < deadline, "raw mode not taken back")
            time.sleep(0.02)
        t.wait_text("still here")
        t.type("abc")
        t.wait_row(11, "abc")
        t.line("")
        t.keys("C-u")
        t.line("#end")
        ended(t, 0)


checks = Checks()
checks.case("#end", end_command)
checks.case("^D in the null session", ctrl_d)
checks.case("end of input", end_of_input)
checks.case("SIGTERM, SIGINT and SIGSEGV", quit_signals)
checks.case("suspend and resume", suspend_and_resume)
checks.done()
