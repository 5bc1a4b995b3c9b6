"""A session to a loopback server: prompts shown as drafts (weak ones taken back and shown again
below new output, strong ones kept), password mode in both its forms, and a line kept by
#retain that server output must leave alone."""

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import (Checks, LoopbackServer, Tui, binary_from_argv,  # noqa: E402
                         check)

BINARY = binary_from_argv()
ROWS = 12
BAR = ROWS - 1
IAC_WILL_ECHO = b"\xff\xfb\x01"
IAC_WONT_ECHO = b"\xff\xfc\x01"


class Skip(Exception):
    pass


def connected(name):
    server = LoopbackServer()
    t = Tui(BINARY, name, 60, ROWS, args=["-c", "#showme {\f}"])
    try:
        t.wait_row(BAR, "")
        t.line("#session srv 127.0.0.1 %d" % server.port)
        t.wait(lambda s: any("not available yet" in l for l in s) or server.conn is not None,
               "the session to start")
        if server.conn is None:
            raise Skip("#session is not available yet")
        server.send(b"Welcome\r\n")
        t.wait_text("Welcome")
    except BaseException:
        t.close()
        server.close()
        raise
    return t, server


def run(name, fn):
    t, server = connected(name)
    try:
        fn(t, server)
    finally:
        t.close()
        server.close()


def in_order(screen, *rows):
    """Whether the rows appear one right after the other on the screen."""
    n = len(rows)
    return any(list(screen[i:i + n]) == list(rows) for i in range(len(screen) - n + 1))


def drafts(t, server):
    # Not a complete prompt: a weak draft, taken back when a message comes and shown again
    # below it.
    server.send(b"HP 100 MV 80")
    t.wait_text("HP 100 MV 80")
    t.line("#showme a message")
    t.wait(lambda s: in_order(s, "Welcome", "#showme a message", "a message", "HP 100 MV 80"),
           "the weak draft below the message")
    check(sum("HP 100" in l for l in t.screen()) == 1, "the weak draft is shown twice")
    # The rest of the line completes it: shown once, as one line.
    server.send(b" EXP 5\r\nnext line\r\n")
    t.wait_text("next line")
    screen = t.screen()
    check(sum("HP 100" in l for l in screen) == 1, "the completed line is shown twice")
    check(in_order(screen, "a message", "HP 100 MV 80 EXP 5", "next line"),
          "completed line: %r" % screen)
    # A complete prompt is strong: it stays where it is, and the echo follows it.
    server.send(b"Enter your name: ")
    t.wait_text("Enter your name:")
    t.line("#showme hello")
    t.wait(lambda s: in_order(s, "next line", "Enter your name: #showme hello", "hello"),
           "the strong prompt kept above the message")
    # A draft survives the re-wrapping of a resize, once, below the committed output.
    server.send(b"HP 5 MV 7")
    t.wait_text("HP 5 MV 7")
    t.resize(50, ROWS)
    t.wait(lambda s: in_order(s, "hello", "#NEW SCREEN SIZE: 50x12.", "HP 5 MV 7", ""),
           "the draft after the resize")
    check(sum("HP 5" in l for l in t.screen()) == 1, "the draft is shown twice")


def guessed_password(t, server):
    # A prompt that asks for a password hides what is typed.
    server.send(b"Password: ")
    t.wait_text("Password:")
    t.type("secret")
    t.wait_row(BAR, "******")
    t.keys("Enter")
    server.wait_received(b"secret\r\n")
    t.wait_row(BAR, "")
    check(not any("secret" in l for l in t.screen()), "the password was echoed")
    # The next line is typed in the open again; the password is not in the history.
    server.send(b"\r\nYou are in.\r\n")
    t.wait_text("You are in.")
    t.type("look")
    t.wait_row(BAR, "look")
    t.keys("Enter")
    server.wait_received(b"look\r\n")
    t.raw(b"\x1b[A")
    t.wait_row(BAR, "look")
    t.raw(b"\x1b[A")
    t.wait_row(BAR, "#session srv 127.0.0.1 %d" % server.port)


def server_echo_password(t, server):
    server.send(b"Password: " + IAC_WILL_ECHO)
    t.wait_text("Password:")
    t.type("hunter2")
    t.wait_row(BAR, "*******")
    # Typed while the server controls echoing: still hidden after Enter.
    t.keys("Enter")
    server.wait_received(b"hunter2\r\n")
    t.type("ab")
    t.wait_row(BAR, "**")
    server.send(IAC_WONT_ECHO + b"\r\nWelcome back.\r\n")
    t.wait_text("Welcome back.")
    t.wait_row(BAR, "ab")


def retained_line_survives_output(t, server):
    t.line("#retain")
    t.wait_text("#INPUT BAR WILL NOW RETAIN THE LAST LINE TYPED.")
    t.line("look")
    server.wait_received(b"look\r\n")
    t.wait_row(BAR, "look")
    # The server never negotiated echo: its complete lines confirm that no password is being
    # typed, and must not take the kept line away.
    server.send(b"You see a small room.\r\nExits: north\r\n")
    t.wait_text("Exits: north")
    t.wait_row(BAR, "look")
    check(t.cells()[BAR][0].bold, "the kept line is no longer dim")
    t.keys("Enter")
    server.wait_received(b"look\r\nlook\r\n")
    # A password is never kept: leaving password mode empties the line.
    server.send(b"Password: ")
    t.wait_text("Password:")
    t.wait_row(BAR, "")
    t.type("pw")
    t.wait_row(BAR, "**")
    t.keys("Enter")
    server.wait_received(b"pw\r\n")
    t.wait_row(BAR, "")


def status_and_ctrl_d(t, server):
    # Only the active session sets the status line.
    t.line("#main {#status {from main}}")
    t.line("#showme done")
    t.wait_text("done")
    check(not any("from main" in l for l in t.screen()[BAR - 1:]), "another session set it")
    t.line("#status {from srv}")
    t.wait_row(BAR, "from srv")
    # ^D on an empty line closes the active session.
    t.raw(b"\x04")
    t.wait_text("#ZZZZZZZAAAAAAAAPPPP!!!!!!!!! LET'S GET OUTTA HERE!!!!!!!!")
    server.wait_closed()


checks = Checks()
for title, fn in (("drafts", drafts), ("a guessed password prompt", guessed_password),
                  ("password mode asked for by the server", server_echo_password),
                  ("a line kept by #retain survives server output",
                   retained_line_survives_output),
                  ("#status of another session, ^D closes the session", status_and_ctrl_d)):
    def case(fn=fn, title=title):
        try:
            run(fn.__name__, fn)
        except Skip as e:
            print("skipped: %s" % e)
    checks.case(title, case)
checks.done()
