"""#colordepth: a server's 256-colour and 24-bit colours drawn as 16 colours by default, and as
sent at 256 colours and truecolor (24-bit reduced to the nearest of the 256 at 256); extended
colour codes in #highlight, #showme and #status; #condump at the depth."""

import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import (Checks, LoopbackServer, Tui, binary_from_argv, check,  # noqa: E402
                         text_colours)

BINARY = binary_from_argv()
COLS, ROWS = 80, 16
BAR = ROWS - 1

# Palette entry 208 (orange), 24-bit azure (0,135,255) and a 24-bit background.
SERVER_LINE = (b"\x1b[38;5;208mOrange\x1b[0m \x1b[38;2;0;135;255mAzure\x1b[0m "
               b"\x1b[48:2::0:0:128mNavy\x1b[0m %d\r\n")


def colours(t, text):
    """Where `text` is last on screen: the newest line that shows it."""
    return text_colours(t, text, last=True)


# depth, then (fg, bg, bold) of Orange, Azure and Navy. At 16 colours they are what the client
# always drew: light red, light blue, and the colon form left as text (in grey on black).
SERVER_CASES = [
    (None, (1, 0, True), (4, 0, True), (7, 0, False)),
    ("256", (208, 0, False), (33, 0, False), (7, 18, False)),
    ("truecolor", (208, 0, False), ((0, 135, 255), 0, False), (7, (0, 0, 128), False)),
]


def server_colours():
    server = LoopbackServer()
    with Tui(BINARY, "colordepth-server", COLS, ROWS) as t:
        try:
            t.wait_row(BAR, "")
            t.line("#session srv 127.0.0.1 %d" % server.port)
            server.wait_connected()
            for n, (depth, orange, azure, navy) in enumerate(SERVER_CASES):
                if depth:
                    t.line("#colordepth %s" % depth)
                    t.wait_text("#Colordepth: %s" % ("256 colours" if depth == "256"
                                                      else "truecolor (24-bit)"))
                server.send(SERVER_LINE % n)
                t.wait(lambda s: any(l.endswith(" %d" % n) and "Orange" in l for l in s),
                       "line %d" % n)
                got = (colours(t, "Orange"), colours(t, "Azure"))
                check(got == (orange, azure), "%s: %r" % (depth or "16", got))
                if depth:
                    check(colours(t, "Navy") == navy,
                          "%s: Navy %r" % (depth, colours(t, "Navy")))
                else:
                    # the colon form is not read at 16 colours: its text stays, as always
                    check(any("[48:2::0:0:128mNavy" in l for l in t.screen()),
                          "16: colon form %r" % t.screen())
        finally:
            server.close()


def codes_highlights_status():
    server = LoopbackServer()
    with Tui(BINARY, "colordepth-codes", COLS, ROWS) as t:
        try:
            t.wait_row(BAR, "")
            t.line("#session srv 127.0.0.1 %d" % server.port)
            server.wait_connected()
            t.line("#highlight {@208} {orc}")
            t.line("#highlight {#00ff00:@17} {elf}")
            t.line("#status {~@99~St~7~at}")
            for depth, orc, elf, rgb, st in [
                ("16", (1, 0, True), (2, 4, True), (1, 0, True), (4, 0, True)),
                ("256", (208, 0, False), (46, 17, False), (208, 0, False), (99, 0, False)),
                ("truecolor", (208, 0, False), ((0, 255, 0), 17, False), ((255, 135, 0), 0, False),
                 (99, 0, False)),
            ]:
                t.line("#colordepth %s" % depth)
                server.send(b"an orc, an elf %s\r\n" % depth.encode())
                t.line("#showme {~#ff8700~rgb~7~ %s}" % depth)
                t.wait_text("rgb %s" % depth)
                t.wait_text("an orc, an elf %s" % depth)
                t.wait(lambda s: "St" in s[BAR], "the status line")
                got = (colours(t, "orc"), colours(t, "elf"), colours(t, "rgb"), colours(t, "St"))
                check(got == (orc, elf, rgb, st), "%s: %r" % (depth, got))
        finally:
            server.close()


def condump_at_the_depth():
    with Tui(BINARY, "colordepth-dump", COLS, ROWS) as t:
        t.wait_row(BAR, "")
        t.line("#showme {~@208:#000080~wide}")
        t.wait_text("wide")
        for depth, sgr in [("16", "\x1b[0;1;31;44m"),
                           ("256", "\x1b[0;31;44;38;5;208;48;5;18m"),
                           ("truecolor", "\x1b[0;31;44;38;5;208;48;2;0;0;128m")]:
            t.line("#colordepth %s" % depth)
            name = "dump%s.txt" % depth
            t.line("#condump %s" % name)
            path = os.path.join(t.work, name)
            t.wait(lambda s: os.path.exists(path) and os.path.getsize(path) > 0, "the dump file")
            t.wait_text("#DUMPING CONSOLE TO {%s}" % name)
            with open(path, encoding="utf-8") as f:
                lines = [l for l in f.read().split("\n") if "wide" in l and "showme" not in l]
            # the line before ends in grey, which the line's own start puts back first
            check(lines == ["\x1b[0;37;40m" + sgr + "wide"], "%s: %r" % (depth, lines))


checks = Checks()
checks.case("server colours at each depth", server_colours)
checks.case("extended codes in highlights, #showme and #status", codes_highlights_status)
checks.case("#condump writes the colours at the depth", condump_at_the_depth)
checks.done()
