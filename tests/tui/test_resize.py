"""Resizing the terminal: the scrollback is wrapped again for the new width, the screen is
redrawn, the input line kept, and a server that asked for window sizes gets the new one."""

import os
import re
import signal
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import (Checks, LoopbackServer, Tui, binary_from_argv,  # noqa: E402
                         check, kill)

BINARY = binary_from_argv()


def wrap(line, width):
    return [line[i:i + width] for i in range(0, len(line), width)] or [""]


def bottom(rows, *logical, width):
    """The output area of `rows` rows ending with the given logical lines (and the empty line
    being built), each wrapped at `width`."""
    shown = [piece for line in logical for piece in wrap(line, width)] + [""]
    return ([""] * rows + shown)[-rows:]


def rewrapping():
    long_line = "a" * 30 + "b" * 30
    echo = "#showme " + long_line
    with Tui(BINARY, "rewrap", 40, 10, args=["-c", "#showme {\f}"]) as t:
        t.wait_row(9, "")
        t.line(echo)
        t.wait_text("b" * 20)
        t.type("hello")
        t.wait_row(9, "hello")
        t.resize(70, 10)
        size = "#NEW SCREEN SIZE: 70x10."
        # Each stored line broken at the old edge is joined again.
        t.expect(bottom(9, echo, long_line, size, width=70) + ["hello"])
        t.wait_cursor(5, 9)
        # Narrower and lower: wrapped anew, bottom rows kept.
        t.resize(30, 8)
        size2 = "#NEW SCREEN SIZE: 30x8."
        t.expect(bottom(7, echo, long_line, size, size2, width=30) + ["hello"])
        # Looking back is given up when the screen is rebuilt.
        t.raw(b"\x1b[5~")
        t.wait_row(7, "^" * 30)
        t.resize(36, 8)
        size3 = "#NEW SCREEN SIZE: 36x8."
        t.expect(bottom(7, echo, long_line, size, size2, size3, width=36) + ["hello"])
        # A long input line is scrolled for the new width.
        t.type("x" * 40)
        t.wait_row(7, "<" + ("hello" + "x" * 40)[-34:])
        t.wait_cursor(35, 7)


def window_size_to_server():
    server = LoopbackServer()
    try:
        with Tui(BINARY, "naws", 40, 10, args=["-c", "#showme {\f}"]) as t:
            t.wait_row(9, "")
            t.line("#session srv 127.0.0.1 %d" % server.port)
            t.wait(lambda s: any("not available yet" in l for l in s) or
                   server.conn is not None, "the session to start")
            if server.conn is None:
                print("skipped: #session is not available yet")
                return
            server.send(b"\xff\xfd\x1f")  # IAC DO NAWS
            # Width, then the height of the output area (the screen less the input line).
            server.wait_received(b"\xff\xfb\x1f\xff\xfa\x1f\x00\x28\x00\x09\xff\xf0")
            t.resize(100, 30)
            server.wait_received(b"\xff\xfa\x1f\x00\x64\x00\x1d\xff\xf0")
            # With the status line shown the output area is one row smaller.
            t.line("#status {hp}")
            t.wait_row(29, "hp")
            t.resize(80, 25)
            server.wait_received(b"\xff\xfa\x1f\x00\x50\x00\x17\xff\xf0")
    finally:
        server.close()


def sizes_sent(received):
    """The window sizes (width, height) in the order the server got them."""
    return [(s[0] * 256 + s[1], s[2] * 256 + s[3]) for s in
            re.findall(rb"\xff\xfa\x1f(....)\xff\xf0", received, re.S)]


def status_line_size_to_server():
    server = LoopbackServer()
    try:
        with Tui(BINARY, "status-naws", 40, 10, args=["-c", "#showme {\f}"]) as t:
            t.wait_row(9, "")
            t.line("#session srv 127.0.0.1 %d" % server.port)
            server.send(b"\xff\xfd\x1f")  # IAC DO NAWS
            server.wait_received(b"\xff\xfa\x1f\x00\x28\x00\x09\xff\xf0")

            def told(sync, sizes):
                # A line typed after the commands reaches the server after what they sent.
                t.line(sync)
                got = sizes_sent(server.wait_received(sync.encode() + b"\r\n"))
                check(got == sizes, "after %s the server was told %r, not %r" % (sync, got, sizes))

            # The status line takes a row from the output area, and gives it back.
            t.line("#status {hp}")
            told("shown", [(40, 9), (40, 8)])
            t.line("#status {mp}")
            told("other text", [(40, 9), (40, 8)])
            t.line("#status")
            told("hidden", [(40, 9), (40, 8), (40, 9)])
            # A resize signal that changes nothing sends nothing; a real change is sent once.
            kill(t.pid(), signal.SIGWINCH)
            t.wait_text("#NEW SCREEN SIZE: 40x10.")
            told("same size", [(40, 9), (40, 8), (40, 9)])
            t.resize(50, 10)
            t.wait_text("#NEW SCREEN SIZE: 50x10.")
            told("resized", [(40, 9), (40, 8), (40, 9), (50, 9)])
    finally:
        server.close()


def status_line_size_to_program():
    with Tui(BINARY, "status-pty", 40, 10, args=["-c", "#showme {\f}"]) as t:
        t.wait_row(9, "")
        t.line("#run sh sh")
        t.line("echo A $(stty size)")
        t.wait_text("A 9 40")
        t.line("#status {hp}")
        t.line("echo B $(stty size)")
        t.wait_text("B 8 40")
        t.line("#status")
        t.line("echo C $(stty size)")
        t.wait_text("C 9 40")
        # a program started while the status line is shown starts at the size of the output
        t.line("#status {hp}")
        t.line("#run sh2 sh")
        t.line("echo D $(stty size)")
        t.wait_text("D 8 40")


checks = Checks()
checks.case("the scrollback is wrapped again", rewrapping)
checks.case("the new size goes to the server", window_size_to_server)
checks.case("the status line's row goes to the server, once per change",
            status_line_size_to_server)
checks.case("the status line's row goes to a local program", status_line_size_to_program)
checks.done()
