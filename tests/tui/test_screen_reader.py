"""The mode for screen readers in tmux: lines written once, in plain colours, with no input bar
or status line; the terminal itself echoes what is typed; a server's colours stay out."""

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, Tui, binary_from_argv, check  # noqa: E402

BINARY = binary_from_argv()


def plain_lines():
    with Tui(BINARY, "reader", 40, 10, args=["--screen-reader", "-c", "#showme ready"]) as t:
        t.wait_text("ready")
        t.line("#showme ~12~red~7~ text")
        t.wait_text("red text")
        # No input bar and no status line: the typed line stays where the terminal echoed it.
        t.line("#status {HP 100}")
        t.wait_text("no managed windows")
        cells = t.cells()
        row = next(i for i, line in enumerate(t.screen()) if line.startswith("red text"))
        check(all(c.fg in (None, 7, -1) and not c.bold for c in cells[row][:8]),
              "a colour reached the terminal: %r" % cells[row][:8])
        check(all(c.bg in (None, 0, -1) for line in cells for c in line),
              "a coloured bar is drawn")
        check(sum("#showme ~12~red~7~ text" in line for line in t.screen()) == 1,
              "the typed line is not shown once: %r" % t.screen())


checks = Checks()
checks.case("lines come plain and once, the terminal echoes typing", plain_lines)
checks.done()
