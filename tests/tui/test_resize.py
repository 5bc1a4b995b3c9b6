"""Resizing the terminal: the scrollback is wrapped again for the new width, the screen is
redrawn, the input line kept, and a server that asked for window sizes gets the new one."""

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import (Checks, LoopbackServer, Tui, binary_from_argv,  # noqa: E402
                         check)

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


checks = Checks()
checks.case("the scrollback is wrapped again", rewrapping)
checks.case("the new size goes to the server", window_size_to_server)
checks.done()
