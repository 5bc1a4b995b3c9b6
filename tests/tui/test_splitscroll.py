"""The live pane of #splitscroll: the newest lines stay in view below a divider while the user
pages back, through a flood from a server and through resizes; back at the bottom it goes."""

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, LoopbackServer, Tui, binary_from_argv, check  # noqa: E402

BINARY = binary_from_argv()
PGUP, PGDN = b"\x1b[5~", b"\x1b[6~"


class Screen:
    """The stored lines (the last entry is the line being built), the line at the bottom of
    the view, and what the output rows show with a pane of `pane` rows."""

    def __init__(self, lines, cols, rows, pane):
        self.lines = list(lines) + [""]
        self.cols, self.out_rows, self.pane = cols, rows - 1, pane
        self.bottom = len(self.lines) - 1

    def last(self):
        return len(self.lines) - 1

    def add(self, *lines):
        follow = self.bottom == self.last()
        self.lines[-1:] = list(lines) + [""]
        if follow:
            self.bottom = self.last()

    def pane_rows(self):
        if self.bottom == self.last() or not self.pane:
            return 0
        return max(0, min(self.pane, self.out_rows - 2))

    def view_rows(self):
        p = self.pane_rows()
        return self.out_rows - p - 1 if p else self.out_rows

    def page(self, n):
        rows = self.out_rows - (min(self.pane, self.out_rows - 2) + 1 if self.pane else 0)
        step = max(1, rows - 1)
        self.bottom = max(0, min(self.last(), self.bottom + n * step))

    def rows(self):
        h = self.view_rows()
        shown = self.lines[max(0, self.bottom - h + 1):self.bottom + 1]
        out = [""] * (h - len(shown)) + shown
        p = self.pane_rows()
        if p:
            out += ["-" * self.cols] + self.lines[self.last() - p + 1:]
        input_row = "^" * self.cols if self.bottom != self.last() else ""
        return out + [input_row]


def numbered(n):
    return ["line %d" % i for i in range(1, n + 1)]


def script(lines, setup):
    # The empty first line keeps the file's first line from choosing a command character.
    return "\n" + setup + "".join("#showme {%s}\n" % l for l in lines)


def start(name, cols, rows, pane, lines):
    setup = "#splitscroll {%d}\n#bind {F5} {#showme bound output}\n" % pane
    t = Tui(BINARY, name, cols, rows, args=["-v", "lines.vrl"],
            files={"lines.vrl": script(lines, setup)})
    t.wait_row(rows - 3, lines[-1])
    return t


def pane_and_paging():
    lines = ["pad %d" % i for i in range(1, 21)] + numbered(40)
    with start("paging", 40, 12, 3, lines) as t:
        s = Screen(lines, 40, 12, 3)
        t.expect(s.rows())
        for _ in range(3):
            t.raw(PGUP)
            s.page(-1)
            t.expect(s.rows())
        # Output that comes meanwhile shows in the pane; the view stays.
        t.keys("F5")
        s.add("bound output")
        t.expect(s.rows())
        t.raw(PGDN)
        s.page(1)
        t.expect(s.rows())
        # Switched off while looking back, the pane goes at once.
        t.line("#splitscroll 0")
        s.add("#splitscroll 0", "#Splitscroll: off.")
        s.bottom = s.last()
        t.expect(s.rows())
        t.raw(PGUP)
        s.pane = 0
        s.page(-1)
        t.expect(s.rows())
        # More rows than the screen has leave one row to look back in.
        t.line("#splitscroll 50")
        message = "#Splitscroll: the newest 50 rows stay in view while looking back."
        s.add("#splitscroll 50", message[:40], message[40:])
        s.bottom = s.last()
        s.pane = 50
        t.expect(s.rows())
        t.raw(PGUP)
        s.page(-1)
        t.expect(s.rows())
        check(s.view_rows() == 1, "the model leaves %d rows" % s.view_rows())
        # Back at the bottom with Page down, the pane goes.
        t.raw(PGDN)
        s.bottom = s.last()
        t.expect(s.rows())


def flood():
    rows, cols, total = 14, 50, 4000
    server = LoopbackServer()
    try:
        with Tui(BINARY, "flood", cols, rows, args=["-c", "#showme {\f}"]) as t:
            t.wait_row(rows - 1, "")
            t.line("#splitscroll {4}")
            t.line("#session srv 127.0.0.1 %d" % server.port)
            server.wait_connected()
            server.send(b"".join(b"before %d\r\n" % i for i in range(1, 31)))
            t.wait_text("before 30")
            t.raw(PGUP)
            t.raw(PGUP)
            t.wait_row(rows - 1, "^" * cols)
            frozen = t.screen()[:rows - 1 - 5]
            # A flood in many pieces while looking back.
            data = b"".join(b"flood %d\r\n" % i for i in range(1, total + 1))
            for i in range(0, len(data), 997):
                server.send(data[i:i + 997])
            t.expect(["-" * cols, "flood %d" % (total - 2), "flood %d" % (total - 1),
                      "flood %d" % total, "", "^" * cols], rows=range(rows - 6, rows))
            check(t.screen()[:rows - 6] == frozen, "the view moved during the flood:\n%s" %
                  "\n".join(t.screen()))
            # Back at the bottom (a typed key brings the view there), the output area is whole
            # again.
            t.type("z")
            t.expect(["flood %d" % i for i in range(total - rows + 3, total + 1)] + ["", "z"])
    finally:
        server.close()


def resize_while_scrolled():
    lines = ["pad %d" % i for i in range(1, 21)] + ["line %d %s" % (i, "x" * 30) for i in range(1, 41)]
    with start("resize", 60, 12, 3, lines) as t:
        s = Screen(lines, 60, 12, 3)
        t.raw(PGUP * 2)
        s.page(-2)
        t.expect(s.rows())
        # Taller: the view keeps its place above the bottom, the pane keeps its rows.
        back = s.last() - s.bottom
        t.resize(60, 16)
        s.add("#NEW SCREEN SIZE: 60x16.")
        s.out_rows = 15
        s.bottom = s.last() - back - 1
        t.expect(s.rows())
        # Narrower: the lines are wrapped again; the view stays as far from the bottom.
        t.resize(30, 16)
        wrapped = []
        for l in s.lines[:-1]:
            while len(l) > 30:
                wrapped.append(l[:30])
                l = l[30:]
            wrapped.append(l)
        w = Screen(wrapped + ["#NEW SCREEN SIZE: 30x16."], 30, 16, 3)
        w.bottom = w.last() - (s.last() - s.bottom) - 1
        t.expect(w.rows())
        t.raw(PGDN * 20)
        w.bottom = w.last()
        t.expect(w.rows())


checks = Checks()
checks.case("the pane while paging, switched off and too large", pane_and_paging)
checks.case("the pane during a flood", flood)
checks.case("a resize while looking back", resize_while_scrolled)
checks.done()
