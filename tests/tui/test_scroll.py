"""Looking back through the scrollback with the page keys, output that arrives meanwhile, the
32768-line limit and the screen dump."""

import os
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, Tui, binary_from_argv, check  # noqa: E402

BINARY = binary_from_argv()
ROWS = 10
BAR = ROWS - 1
PGUP, PGDN, F5 = b"\x1b[5~", b"\x1b[6~", b"\x1b[15~"


def numbered(n, first=1):
    # The empty first line keeps the file's first line from choosing a command character.
    return "\n" + "".join("#showme line %d\n" % i for i in range(first, first + n))


class Scrollback:
    """What the client has stored, to compute the view expected for a scroll position: the
    bottom row shows line `bottom`; the last entry is the line being built."""

    def __init__(self, lines):
        self.lines = list(lines) + [""]
        self.bottom = len(self.lines) - 1

    def add(self, *lines):
        follow = self.at_bottom()
        self.lines[-1:] = list(lines) + [""]
        if follow:
            self.bottom = len(self.lines) - 1

    def at_bottom(self):
        return self.bottom == len(self.lines) - 1

    def view(self, rows=BAR):
        shown = self.lines[max(0, self.bottom - rows + 1):self.bottom + 1]
        return [""] * (rows - len(shown)) + shown

    def page(self, n, rows=BAR):
        self.bottom = max(0, min(len(self.lines) - 1, self.bottom + n * (rows - 1)))


def paging():
    with Tui(BINARY, "paging", 60, ROWS, args=["-v", "lines.vrl"],
             files={"lines.vrl": numbered(50)}) as t:
        sb = Scrollback(["line %d" % i for i in range(1, 51)])
        t.expect(sb.view() + [""], timeout=10)
        t.line("#bind {F5} {#showme new output}")
        sb.add("#bind {F5} {#showme new output}",
               "#Ok. {F5} is now bound to {#showme new output}.")
        t.expect(sb.view() + [""])
        carets = "^" * 60
        # Paging down at the bottom only rings the bell.
        t.raw(PGDN)
        t.wait_bells(1)
        t.expect(sb.view() + [""])
        t.raw(PGUP)
        sb.page(-1)
        # The input line is covered by carets and the cursor hidden.
        t.expect(sb.view() + [carets])
        check(t.pane("#{cursor_flag}") == "0", "cursor shown while looking back")
        t.raw(PGUP)
        sb.page(-1)
        t.expect(sb.view() + [carets])
        # A bound key does not bring the view back; its output is kept, not drawn.
        t.raw(F5)
        sb.add("new output")
        t.expect(sb.view() + [carets])
        t.raw(PGDN)
        sb.page(1)
        t.expect(sb.view() + [carets])
        t.raw(PGDN)
        sb.page(1)
        check(not sb.at_bottom(), "the model is at the bottom already")
        t.expect(sb.view() + [carets])
        t.raw(PGDN)
        sb.page(1)
        t.expect(sb.view() + [""])
        check(t.pane("#{cursor_flag}") == "1", "cursor still hidden at the bottom")
        # Any editing key brings the view back first.
        t.raw(PGUP)
        t.wait_row(BAR, carets)
        t.type("z")
        t.expect(sb.view() + ["z"])
        t.wait_cursor(1, BAR)


def scrollback_limit_and_dump():
    total = 33000
    with Tui(BINARY, "limit", 40, ROWS, args=["-v", "lines.vrl"],
             files={"lines.vrl": numbered(total)}) as t:
        t.wait_row(BAR - 2, "line %d" % total, timeout=120)
        t.line("#condump dump.txt")
        t.wait(lambda s: any("dump.txt" in l and l != "#condump dump.txt" for l in s) or
               any("not available yet" in l for l in s), "#condump to answer", timeout=20)
        if any("not available yet" in l for l in t.screen()):
            print("skipped: #condump is not available yet")
            return
        path = os.path.join(t.work, "dump.txt")
        t.wait(lambda s: os.path.exists(path) and os.path.getsize(path) > 0, "the dump file")
        with open(path, encoding="utf-8", errors="replace") as f:
            dump = f.read()
        lines = dump.split("\n")
        # Every stored line with its line end, then the (empty) line being built.
        check(len(lines) == 32768 + 1 and lines[-1] == "", "dump has %d lines" % len(lines))
        tail = [l for l in lines if l.startswith("line ")]
        check(tail[-1] == "line %d" % total, "last numbered line %r" % tail[-1])
        check(not any("Varnel" in l for l in lines[:50]), "the greeting survived the limit")
        check(int(tail[0].split()[1]) == total - len(tail) + 1, "lines are not consecutive")
        # Paging up to the oldest kept line ends with it at the top.
        for _ in range(32768 // 8 + 2):
            t.raw(PGUP * 8)
        t.wait(lambda s: s[0] == lines[0], "the oldest line at the top", timeout=30)
        # Further up there is nothing: the bell. Page-ups typed after the top was reached may
        # still be ringing; count from when the bell has gone quiet.
        bells = t.bells()
        while True:
            time.sleep(0.5)
            if t.bells() == bells:
                break
            bells = t.bells()
        t.raw(PGUP)
        t.wait_bells(bells + 1)
        check(t.screen()[0] == lines[0], "paged past the oldest line")


def dump_format():
    with Tui(BINARY, "dump", 40, ROWS, args=["-c", "#showme {~12~red~7~ plain ~~1~ tilde}"]) as t:
        t.wait_text("red plain ~ tilde")
        t.line("#condump dump.txt")
        t.wait(lambda s: any("dump.txt" in l and l != "#condump dump.txt" for l in s) or
               any("not available yet" in l for l in s), "#condump to answer")
        if any("not available yet" in l for l in t.screen()):
            print("skipped: #condump is not available yet")
            return
        path = os.path.join(t.work, "dump.txt")
        t.wait(lambda s: os.path.exists(path) and os.path.getsize(path) > 0, "the dump file")
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        # The greeting is left out; colours change only where they differ.
        check(lines[0] == "\x1b[0;1;31;40mred\x1b[0;37;40m plain ~\x1b[0;34;40m tilde",
              "first dump line %r" % lines[0])
        # The echo puts back the colour the line ended in (blue); a colour set at the end of a
        # line is written where the next line starts.
        check(lines[1] == "\x1b[0;1;30;40m#condump dump.txt", "echo line %r" % lines[1])
        check(lines[2] == "\x1b[0;34;40m#DUMPING CONSOLE TO {dump.txt}",
              "line after the echo %r" % lines[2])


checks = Checks()
checks.case("page up and down", paging)
checks.case("32768 lines kept, the dump starts at the oldest", scrollback_limit_and_dump)
checks.case("the dump writes colours as they change", dump_format)
checks.done()
