"""Looking back through the scrollback with the page keys, output that arrives meanwhile, the
32768-line limit and the screen dump."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, Tui, binary_from_argv, check  # noqa: E402

BINARY = binary_from_argv()
ROWS = 10
BAR = ROWS - 1
PGUP, PGDN, F5 = b"\x1b[5~", b"\x1b[6~", b"\x1b[15~"


def numbered(n, first=1):
    # The empty first line keeps the file's first line from choosing a command character.
    return "\n" + "".join("#showme line %d\n" % i for i in range(first, first + n))


def view(first, last, current=True):
    """Rows 0..8 showing lines first..last, then (at the bottom) the empty line being built."""
    lines = ["line %d" % i for i in range(first, last + 1)]
    return lines + ([""] if current else [])


def paging():
    with Tui(BINARY, "paging", 40, ROWS, args=["-v", "lines.vrl"],
             files={"lines.vrl": numbered(50)}) as t:
        t.expect(view(43, 50) + [""], timeout=10)
        t.line("#bind {F5} {#showme new output}")
        t.wait_text("#Ok. {F5} is now bound to {#showme new output}.")
        t.keys("C-u")
        t.expect([""], rows=[BAR])
        # Scrolling pages back only once the bound key's message has gone by.
        t.line("#showme line 51")
        t.wait_row(BAR - 2, "line 51")
        t.raw(PGUP)
        # Eight rows up; the input line is covered by carets and the cursor hidden.
        t.expect(view(41, 49, current=False) + ["^" * 40])
        check(t.pane("#{cursor_flag}") == "0", "cursor shown while looking back")
        t.raw(PGUP)
        t.expect(view(33, 41, current=False) + ["^" * 40])
        # A bound key does not bring the view back; its output is kept, not drawn.
        t.raw(F5)
        t.expect(view(33, 41, current=False) + ["^" * 40])
        t.raw(PGDN)
        t.expect(view(41, 49, current=False) + ["^" * 40])
        t.raw(PGDN)
        t.expect(["line 51", "#showme line 51", "line 51", "new output"], rows=range(5, 9))
        t.expect([""], rows=[BAR])
        check(t.pane("#{cursor_flag}") == "1", "cursor still hidden at the bottom")
        # Any editing key brings the view back first.
        t.raw(PGUP)
        t.wait_row(BAR, "^" * 40)
        t.type("z")
        t.expect(["new output", "", "z"], rows=range(7, 10))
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
        check(lines[1].endswith("#condump dump.txt\x1b[0;37;40m"), "echo line %r" % lines[1])


checks = Checks()
checks.case("page up and down", paging)
checks.case("32768 lines kept, the dump starts at the oldest", scrollback_limit_and_dump)
checks.case("the dump writes colours as they change", dump_format)
checks.done()
