"""#termcolors: the plain colour and the input line in the terminal's own colours (for light
themes), other colours kept; off, the screen is drawn light grey on black as always."""

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, Tui, binary_from_argv, check  # noqa: E402
from tui_support import text_colours as colours  # noqa: E402

BINARY = binary_from_argv()
COLS, ROWS = 80, 16
BAR = ROWS - 1

SETUP = ("#status {~12~Qz~7~Wk}\n#showme {plain ~12~red~7~ ~0:6~on brown~7~ ~15~white~7~}\n")


def row_colours(t, row):
    return {(c.fg, c.bg) for c in t.cells()[row]}


# text, (fg, bg, bold) when off, and when on
CASES = [
    ("plain", (7, 0, False), (None, None, False)),
    ("red", (1, 0, True), (1, None, True)),
    ("on brown", (0, 3, False), (0, 3, False)),  # 6 is brown, ANSI 3
    ("white", (7, 0, True), (7, None, True)),
    ("#showme", (0, 0, True), (0, None, True)),  # the echo: dark grey, on either theme
    ("Qz", (1, 0, True), (1, None, True)),  # the status line
    ("Wk", (7, 0, False), (None, None, False)),
]


def both_ways():
    with Tui(BINARY, "termcolors", COLS, ROWS, args=["-v", "setup.vrl"],
             files={"setup.vrl": "\n" + SETUP}) as t:
        t.wait_text("plain red on brown white")
        t.line("#showme echoed")
        t.wait_text("echoed")
        t.type("typed")
        t.wait_row(BAR - 1, "typed")
        for text, off, _ in CASES:
            check(colours(t, text) == off, "off: %s is %r" % (text, colours(t, text)))
        check(row_colours(t, BAR - 1) == {(7, 4)}, "off: input line %r" % row_colours(t, BAR - 1))

        t.keys("C-u")
        t.line("#termcolors on")
        t.wait_text("#Termcolors: on, the terminal's own colours for the plain text.")
        t.type("typed")
        t.wait_row(BAR - 1, "typed")
        for text, _, on in CASES:
            check(colours(t, text) == on, "on: %s is %r" % (text, colours(t, text)))
        check(row_colours(t, BAR - 1) == {(None, None)},
              "on: input line %r" % row_colours(t, BAR - 1))
        # New lines scroll in on the terminal's background too.
        t.keys("C-u")
        t.line("#showme {~12~fresh}")
        t.wait_row(BAR - 3, "fresh")
        check(colours(t, "fresh", True) == (1, None, True),
              "on: new line %r" % (colours(t, "fresh", True),))
        check(all(bg is None or bg == 3 for r in range(BAR - 1) for _, bg in row_colours(t, r)),
              "on: a black background is left:\n%r" % [row_colours(t, r) for r in range(BAR)])

        t.line("#termcolors off")
        t.wait_text("#Termcolors: off, light grey on black for the plain text.")
        for text, off, _ in CASES:
            check(colours(t, text) == off, "off again: %s is %r" % (text, colours(t, text)))
        check(row_colours(t, BAR - 1) == {(7, 4)}, "off again: input %r" % row_colours(t, BAR - 1))


def command_errors():
    with Tui(BINARY, "termcolors-errors", COLS, ROWS) as t:
        t.wait_row(BAR, "")
        t.line("#termcolors maybe")
        t.wait_text("#Syntax: #termcolors {on|off}")
        t.line("#termcolors")
        t.wait_text("#Termcolors: off, light grey on black for the plain text.")


checks = Checks()
checks.case("plain text and the input line in the terminal's colours, and back", both_ways)
checks.case("a wrong argument", command_errors)
checks.done()
