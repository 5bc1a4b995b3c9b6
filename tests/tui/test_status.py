"""The status line: shown under the input line with any text, hidden by "-gag-" or an empty
text, coloured by colour codes and cut at the right edge."""

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, Tui, binary_from_argv, check  # noqa: E402

BINARY = binary_from_argv()


def status_line():
    with Tui(BINARY, "status", 40, 10, args=["-c", "#showme {\f}"]) as t:
        t.wait_row(9, "")
        t.line("#showme before")
        t.wait_text("before")
        t.line("#status {HP ~12~100~7~ MV 80}")
        # The output area gives up its last row; input and status line go below it.
        t.expect(["#showme before", "before", "#status {HP ~12~100~7~ MV 80}", "", "",
                  "HP 100 MV 80"], rows=range(4, 10))
        t.wait_cursor(0, 8)
        cells = t.cells()
        check(all(c.bg == 4 for c in cells[8]), "input line not blue")
        status = cells[9]
        check(status[0].fg == 7 and status[0].bg == 0, "status not grey on black: %r" % status[0])
        check(status[3].fg == 1 and status[3].bold, "colour code ignored: %r" % status[3])
        check(status[7].fg == 7 and not status[7].bold, "colour not back: %r" % status[7])
        # Typing goes on in the input line above it.
        t.type("abc")
        t.wait_row(8, "abc")
        t.wait_cursor(3, 8)
        t.keys("C-u")
        # A new text replaces the old one in place.
        t.line("#status {" + "x" * 60 + "}")
        t.wait_row(9, "x" * 40)
        t.wait_row(8, "")
        # An empty text removes the status line and gives the row back to the output.
        t.line("#status")
        t.expect(["#status", "", ""], rows=range(7, 10))
        t.wait_cursor(0, 9)
        t.line("#status {-gag-}")
        t.line("#showme after")
        t.expect(["#showme after", "after", "", ""], rows=range(6, 10))


checks = Checks()
checks.case("the status line", status_line)
checks.done()
