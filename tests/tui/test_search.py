"""Searching the scrollback with #search and Alt-/: where the view goes, what is marked, the
repeat, the end of the search with Page down or Esc, and a search over a full scrollback."""

import fnmatch
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, Tui, binary_from_argv, check  # noqa: E402

BINARY = binary_from_argv()
COLS, ROWS = 40, 10
BAR = ROWS - 1
PGUP, PGDN = b"\x1b[5~", b"\x1b[6~"
CARETS = "^" * COLS


def script(lines):
    # The empty first line keeps the file's first line from choosing a command character.
    return "\n" + "".join("#showme {%s}\n" % l for l in lines)


class View:
    """The stored lines (the last entry is the line being built) and the line shown in the
    bottom output row, paged as the page keys page."""

    def __init__(self, lines):
        self.lines = list(lines) + [""]
        self.bottom = len(self.lines) - 1

    def add(self, *lines):
        follow = self.bottom == len(self.lines) - 1
        self.lines[-1:] = list(lines) + [""]
        if follow:
            self.bottom = len(self.lines) - 1

    def rows(self):
        shown = self.lines[max(0, self.bottom - BAR + 1):self.bottom + 1]
        return [""] * (BAR - len(shown)) + shown

    def page_to(self, index):
        """Pages from the current view until line `index` is on screen."""
        last = len(self.lines) - 1
        while index <= self.bottom - BAR:
            self.bottom -= BAR - 1
        while index > self.bottom:
            self.bottom = min(last, self.bottom + BAR - 1)

    def row_of(self, index):
        return index - (self.bottom - BAR + 1)


def marked(t):
    """The reversed characters of each output row, as (row, text) pairs."""
    found = []
    for r, cells in enumerate(t.cells()[:t.rows - 1]):
        text = "".join(c.ch for c in cells if c.reverse)
        if text:
            found.append((r, text))
    return found


def wait_marked(t, expected):
    t.wait(lambda s: marked(t) == expected, "marked %r" % (expected,))


# Padding first, so that no page reaches the greeting above the lines.
LINES = ["pad %d" % i for i in range(1, 13)] + ["line %d" % i for i in range(1, 61)]


def session(name, lines=LINES, **kw):
    t = Tui(BINARY, name, COLS, ROWS, args=["-v", "lines.vrl"],
            files={"lines.vrl": script(lines)}, **kw)
    t.wait_row(BAR - 2, lines[-1])
    return t


def substring_and_repeat():
    with session("sub") as t:
        v = View(LINES)
        # The command's own echo holds the text too, yet is not searched.
        t.line("#search {ne 3}")
        v.add("#search {ne 3}")
        v.page_to(LINES.index("line 39"))
        t.expect(v.rows() + [CARETS])
        wait_marked(t, [(v.row_of(LINES.index("line 39")), "ne 3")])
        # Alt-/ goes on to the next older match; the view moves only when it must.
        t.keys("M-/")
        wait_marked(t, [(v.row_of(LINES.index("line 38")), "ne 3")])
        t.expect(v.rows() + [CARETS])
        for n in range(37, 29, -1):
            t.keys("M-/")
            v.page_to(LINES.index("line %d" % n))
            wait_marked(t, [(v.row_of(LINES.index("line %d" % n)), "ne 3")])
            t.expect(v.rows() + [CARETS])
        t.keys("M-/")
        v.page_to(LINES.index("line 3"))
        wait_marked(t, [(v.row_of(LINES.index("line 3")), "ne 3")])
        # Nothing older: a message, kept below while the view and the mark stay.
        t.keys("M-/")
        v.add("#Search: no match for {ne 3}.")
        t.expect(v.rows() + [CARETS])
        wait_marked(t, [(v.row_of(LINES.index("line 3")), "ne 3")])
        # Page down to the bottom ends the search: nothing is marked any more.
        while v.bottom < len(v.lines) - 1:
            t.raw(PGDN)
            v.bottom = min(len(v.lines) - 1, v.bottom + BAR - 1)
        t.expect(v.rows() + [""])
        check(marked(t) == [], "still marked at the bottom: %r" % marked(t))
        # A new search starts again from the newest line, which is now the message; it is
        # on screen, so the view stays at the bottom.
        t.keys("M-/")
        message = v.lines.index("#Search: no match for {ne 3}.")
        wait_marked(t, [(v.row_of(message), "ne 3")])
        t.expect(v.rows() + [""])


def newest_match(lines, pattern):
    """The oracle: the newest line holding the text, or matching the wildcard pattern
    whole, and the part of it that is marked."""
    for i in range(len(lines) - 1, -1, -1):
        if "*" in pattern:
            if fnmatch.fnmatchcase(lines[i], pattern):
                return i, lines[i]
        elif pattern in lines[i]:
            return i, pattern
    return None


def patterns():
    lines = ["alpha one", "beta ~12~two~7~ and more", "Gamma three", "delta four", "beta x"]
    # Earlier searches' echoes are searched as well: the oracle keeps the screen's lines.
    patterns = ["two and", "beta*", "*two*", "beta", "gamma", "beta two", "*three", "three*",
                "#search"]
    rows = 40
    with Tui(BINARY, "patterns", COLS, rows, args=["-v", "lines.vrl"],
             files={"lines.vrl": script(lines)}) as t:
        t.wait_text("beta x")
        mark = []
        for pattern in patterns:
            before = [l for l in t.screen()[:rows - 1] if l]
            t.line("#search {%s}" % pattern)
            found = newest_match(before, pattern)
            if found is None:
                # Nothing moves: the earlier match stays marked, one row up for the two lines.
                t.wait_text("#Search: no match for {%s}." % pattern)
                if mark:
                    mark = [(mark[0][0] - 2, mark[0][1])]
                check(marked(t) == mark, "%s: marked %r" % (pattern, marked(t)))
                continue
            index, text = found
            t.wait_text("#search {%s}" % pattern)
            # Nothing scrolled: the line is where it was, one row up for the echo.
            row = t.screen().index("#search {%s}" % pattern) - (len(before) - index)
            mark = [(row, text)]
            wait_marked(t, mark)


def wrapped_match():
    long = "x" * 35 + " across the edge"
    with session("wrapped", [long, "after"]) as t:
        t.line("#search {across}")
        screen = t.wait_text("#search {across}")
        r = screen.index(long[:COLS])
        check(screen[r + 1] == long[COLS:], "wrapped as %r" % screen[r:r + 2])
        head = long[long.index("across"):COLS]
        wait_marked(t, [(r, head), (r + 1, "across"[len(head):])])


def escape_returns():
    with session("escape") as t:
        v = View(LINES)
        t.raw(PGUP)
        v.bottom -= BAR - 1
        t.expect(v.rows() + [CARETS])
        home = list(v.rows())
        # Alt-/ without a search yet.
        t.keys("M-/")
        v.add("#Syntax: #search <text>")
        t.expect(home + [CARETS])
        t.line("#search {line 1*}")
        v.add("#search {line 1*}")
        v.bottom = len(v.lines) - 1
        v.page_to(LINES.index("line 19"))
        wait_marked(t, [(v.row_of(LINES.index("line 19")), "line 19")])
        t.keys("M-/")
        v.page_to(LINES.index("line 18"))
        wait_marked(t, [(v.row_of(LINES.index("line 18")), "line 18")])
        # Esc goes back to where the view was when the search began: the bottom, since the
        # typed line brought it there.
        t.keys("Escape")
        v.bottom = len(v.lines) - 1
        t.expect(v.rows() + [""])
        check(marked(t) == [], "still marked after Esc")
        # Begun with Alt-/ from a view looking back, Esc comes back to that view.
        t.raw(PGUP)
        v.bottom -= BAR - 1
        home = list(v.rows())
        t.expect(home + [CARETS])
        t.keys("M-/")
        v.page_to(LINES.index("line 19"))
        wait_marked(t, [(v.row_of(LINES.index("line 19")), "line 19")])
        t.expect(v.rows() + [CARETS])
        t.keys("Escape")
        t.expect(home + [CARETS])
        check(marked(t) == [], "still marked after Esc")
        # Esc with no search shown waits for its key as before: Esc b is Alt-b.
        t.keys("Escape")
        t.type("b")
        t.type("q")
        t.wait_row(BAR, "q")


def full_scrollback():
    total = 33000
    marker = 600  # kept: only the oldest 232 or so lines are dropped
    lines = ["line %d" % i for i in range(1, total + 1)]
    lines[marker] = "the oldest marker"
    with Tui(BINARY, "full", COLS, ROWS, args=["-v", "lines.vrl"],
             files={"lines.vrl": script(lines)}) as t:
        t.wait_row(BAR - 2, lines[-1], timeout=120)
        v = View(lines)
        t.line("#search {oldest marker}")
        v.add("#search {oldest marker}")
        v.page_to(marker)
        t.expect(v.rows() + [CARETS], timeout=20)
        wait_marked(t, [(v.row_of(marker), "oldest marker")])
        # Nothing older: the view stays.
        t.keys("M-/")
        t.expect(v.rows() + [CARETS])
        t.keys("Escape")
        v.add("#Search: no match for {oldest marker}.")
        v.bottom = len(v.lines) - 1
        t.expect(v.rows() + [""])


checks = Checks()
checks.case("a text found in a line, repeated back to the oldest", substring_and_repeat)
checks.case("texts, wildcard patterns and case", patterns)
checks.case("a match across a line broken at the edge", wrapped_match)
checks.case("Esc goes back to where the search began", escape_returns)
checks.case("a search over a full scrollback", full_scrollback)
checks.done()
