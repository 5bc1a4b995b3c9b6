"""Output of the full-screen client: text and colours, soft wrapping by display width, tabs,
control characters, the echo of typed lines and the frame of the screen."""

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, Tui, binary_from_argv, check  # noqa: E402

BINARY = binary_from_argv()
# A form feed fills the output area with empty lines and starts again at its top left, so
# every case begins on a known screen.
CLEAR = "#showme {\f}"


def client(name, cols=40, rows=10, **kw):
    return Tui(BINARY, name, cols, rows, args=["-c", CLEAR], **kw)


def rows(t, *text):
    """The screen after the clearing form feed: its own line end leaves the top row empty,
    then the given rows, then empty ones down to the input row."""
    return [""] + list(text) + [""] * (t.rows - 1 - len(text))


def text_and_colours():
    with client("colours") as t:
        t.wait_row(0, "")
        t.line("#showme plain ~12~red~7~ back")
        t.line("#showme ~1:1~blue~0:0~grey")
        t.expect(rows(t, "#showme plain ~12~red~7~ back", "plain red back",
                      "#showme ~1:1~blue~0:0~grey", "bluegrey"))
        cells = t.cells()
        echo, red, same = cells[1], cells[2], cells[4]
        # Typed lines are echoed in dark grey, and their colour codes stay literal text.
        check(echo[0].fg == 0 and echo[0].bold, "echo not dark grey: %r" % echo[0])
        check(red[6].ch == "r" and red[6].fg == 1 and red[6].bold, "not light red: %r" % red[6])
        check(red[10].ch == "b" and red[10].fg == 7 and not red[10].bold,
              "colour not back to grey: %r" % red[10])
        # Foreground equal to background would be invisible: black on blue, grey on black.
        check(same[0].fg == 0 and same[0].bg == 4, "~1:1~ not black on blue: %r" % same[0])
        check(same[4].fg == 7 and same[4].bg == 0, "~0:0~ not grey on black: %r" % same[4])
        # The input line is white on blue across the whole width.
        bar = cells[t.rows - 1]
        check(len(bar) == t.cols and all(c.bg == 4 for c in bar),
              "input line not blue: %r" % bar[:3])


def wrapping():
    with client("wrap") as t:
        t.wait_row(0, "")
        t.line("#showme " + "a" * 39 + "bc")
        # A double-width character that would cross the right edge starts the next row.
        t.line("#showme " + "x" * 39 + "\u4e2d\u6587")
        # Eight rows: the screen has scrolled by one, the empty top row is gone.
        t.expect(["#showme " + "a" * 32, "a" * 7 + "bc", "a" * 39 + "b", "c",
                  "#showme " + "x" * 32, "x" * 7 + "\u4e2d\u6587", "x" * 39, "\u4e2d\u6587",
                  "", ""])
    with client("combining") as t:
        t.wait_row(0, "")
        # Combining marks take no column of their own.
        t.line("#showme " + "e\u0301" * 10 + "z\u4e2d|")
        t.expect(rows(t, "#showme " + "e\u0301" * 10 + "z\u4e2d|", "e\u0301" * 10 + "z\u4e2d|"))
        check(t.cells()[2][13].ch == "|", "columns after combining and wide characters")


def tabs_and_controls():
    # Tab stops every 8 columns; BEL, backspace and charset switches are not shown, ESC as ^[.
    line = "12345\t8\t\t24" + "\a\b\x0e\x0f" + "\x1b[31m"
    with Tui(BINARY, "tabs", 36, 10, args=["-c", CLEAR, "-c", "#showme {%s}" % line,
                                           "-c", "#showme {%s\tX}" % ("y" * 34),
                                           "-c", "#showme {%s\tX}" % ("y" * 36)]) as t:
        # Near the right edge the spaces go on in the next row, up to its column 8; a full
        # row takes no tab at all.
        t.expect(rows(t, "12345   8               24^[[31m", "y" * 34, "        X", "y" * 36,
                      "X"))
        # The BEL of the output rings at once.
        t.wait_bells(1)
        t.line("#bell")
        t.wait_bells(2)


def long_output_line_keeps_screen():
    # More colour changes than a screen line can store: the line is broken early, on the
    # screen as in the scrollback, and nothing spills over.
    text = "".join("~%d~x" % (1 + i % 14) for i in range(600))
    with Tui(BINARY, "manycolours", 40, 10, args=["-c", CLEAR, "-c", "#showme {%s}" % text]) as t:
        t.wait_text("x" * 10)
        screen = t.screen()
        total = sum(l.count("x") for l in screen)
        check(all(set(l) <= {"x"} for l in screen[:-1]), "stray text: %r" % screen)
        check(total > 0 and screen[-1] == "", "input row: %r" % screen[-1])


def greeting_and_frame():
    with Tui(BINARY, "frame", 60, 24) as t:
        t.wait_text("Varnel is built by")
        screen = t.screen()
        check(screen[0].startswith("Varnel 1.0.0"), "greeting line: %r" % screen[0])
        check(screen[1] == "-" * 60, "rule: %r" % screen[1])
        check(t.cursor() == (0, 23), "cursor not on the input line: %r" % (t.cursor(),))


def title_and_keypad():
    with Tui(BINARY, "title", 60, 10, env={"DISPLAY": ":0", "WINDOWID": "1"}) as t:
        t.wait(lambda s: t.pane("#{pane_title}") == "Varnel - (no session)", "the window title")
        check(t.pane("#{keypad_flag}") == "0", "keypad not normal at start")
        t.line("#keypad")
        t.wait_text("#KEYPAD NOW WORKS IN THE ALTERNATE MODE.")
        check(t.pane("#{keypad_flag}") == "1", "application keypad not set")
        t.line("#keypad off")
        t.wait_text("#KEYPAD KEYS ARE NOW EQUAL TO NON-KEYPAD ONES.")
        check(t.pane("#{keypad_flag}") == "0", "application keypad still set")
    # Without a display the title is left alone.
    with Tui(BINARY, "notitle", 60, 10) as t:
        t.wait_text("Varnel is built by")
        check("Varnel" not in t.pane("#{pane_title}"), "title set without a display")


checks = Checks()
checks.case("text and colours", text_and_colours)
checks.case("soft wrapping by display width", wrapping)
checks.case("tabs and control characters", tabs_and_controls)
checks.case("a line with very many colour changes", long_output_line_keeps_screen)
checks.case("greeting and frame", greeting_and_frame)
checks.case("window title and keypad mode", title_and_keypad)
checks.done()
