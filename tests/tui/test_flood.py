"""A flood of plain and coloured lines from a server, drawn in batches: the screen it leaves,
colours and cursor included, is the one recorded in flood_screens.json, with a status line,
weak prompts taken back and shown again, a half-typed input line and a view scrolled back
while more output comes.

VARNEL_RECORD=1 writes flood_screens.json from the given binary instead of comparing."""

import json
import os
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import (DEFAULT_TIMEOUT, Checks, LoopbackServer, Tui,  # noqa: E402
                         binary_from_argv, diff_text)

BINARY = binary_from_argv()
SCREENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "flood_screens.json")
RECORD = os.environ.get("VARNEL_RECORD") == "1"

# Lines of every shape the drawing treats apart: plain, coloured (foreground, background,
# bold, a reset in the middle), exactly as wide as the screen, wider (broken at the edge), a
# double-width character and a combining mark at the edge, a tab near it, a literal '~'.
SHAPES = [
    "The goblin hits you with a rusty dagger. [HP:%d/250]",
    "\x1b[1;31mYou hit the goblin hard.\x1b[0m Damage: %d pts",
    "\x1b[32mThe guard\x1b[0m says: Move along, number %d.",
    "\x1b[44;33mA blue banner\x1b[0m and \x1b[1;36mcyan %d\x1b[0m",
    "%06d" + "=" * 74,
    "%06d" + "-" * 100 + "\x1b[35m" + "m" * 70 + "\x1b[0m",
    "%06d" + "x" * 73 + "\u4e2d\u6587 wide",
    "%06d" + "e" * 74 + "\u0301 combining",
    "%06d" + "t" * 70 + "\tafter a tab",
    "A tilde ~ and ~7~ a code %d, \x1b[1;33mbold yellow ~ too",
    "",
]


def flood(start, count):
    return "".join(SHAPES[i % len(SHAPES)] % i + "\r\n" if "%" in SHAPES[i % len(SHAPES)]
                   else SHAPES[i % len(SHAPES)] + "\r\n"
                   for i in range(start, start + count)).encode("utf-8")


def capture(t):
    out = t.tmux("capture-pane", "-p", "-e", "-N", "-t", "t")
    return {"screen": out.split("\n"), "cursor": list(t.cursor())}


def settle(t, what):
    """Recording only: the screen once it has stopped changing."""
    deadline = time.time() + DEFAULT_TIMEOUT
    last, since = None, time.time()
    while time.time() < deadline:
        now = capture(t)
        if now != last:
            last, since = now, time.time()
        elif time.time() - since > 1.0:
            return now
        time.sleep(0.05)
    raise AssertionError("the screen did not settle for " + what)


class Screens:
    def __init__(self):
        self.recorded = {}
        if not RECORD:
            with open(SCREENS, encoding="utf-8") as f:
                self.expected = json.load(f)

    def check(self, t, name):
        if RECORD:
            self.recorded[name] = settle(t, name)
            return
        want = self.expected[name]
        deadline = time.time() + DEFAULT_TIMEOUT
        while True:
            got = capture(t)
            if got == want:
                return
            if time.time() > deadline:
                raise AssertionError("%s: the screen differs (cursor %r, expected %r):\n%s" %
                                     (name, got["cursor"], want["cursor"],
                                      diff_text([repr(l) for l in want["screen"]],
                                                [repr(l) for l in got["screen"]])))
            time.sleep(0.05)

    def save(self):
        if RECORD:
            with open(SCREENS, "w", encoding="utf-8") as f:
                json.dump(self.recorded, f, indent=1, ensure_ascii=False)
                f.write("\n")


def session(name, server):
    t = Tui(BINARY, name, 80, 24, args=["-c", "#showme {\f}", "-c", "#charset UTF-8",
                                        "-c", "#status {~12~HP 100~7~ | ~10~north gate~7~}"])
    t.wait_text("north gate")
    t.line("#session srv 127.0.0.1 %d" % server.port)
    server.wait_connected()
    return t


def following(screens):
    server = LoopbackServer()
    with session("flood-follow", server) as t:
        # Each part ends in a weak prompt, shown as a draft and taken back by the next part.
        for part in range(3):
            server.send(flood(part * 1000, 1000) + b"HP %d MV 80> " % part)
            t.wait_text("HP %d MV 80>" % part)
        t.type("north and then ea")
        t.wait_text("north and then ea")
        screens.check(t, "following")
    server.close()


def scrolled_back(screens):
    server = LoopbackServer()
    with session("flood-scroll", server) as t:
        server.send(flood(0, 1500) + b"HP 7 MV 80> ")
        t.wait_text("HP 7 MV 80>")
        t.type("kill gob")
        t.keys("PPage")
        screens.check(t, "paged up")
        # Output that comes while the view is back changes nothing on the screen...
        server.send(flood(1500, 500) + b"HP 8 MV 80> ")
        screens.check(t, "paged up, more output")
        # ...until the view follows the output again (an editing key brings it back).
        t.keys("End")
        t.wait_text("HP 8 MV 80>")
        screens.check(t, "back at the bottom")
    server.close()


screens = Screens()
checks = Checks()
checks.case("a flood with prompts under a status line and a half-typed line",
            lambda: following(screens))
checks.case("a flood seen from a view paged back, then followed again",
            lambda: scrolled_back(screens))
screens.save()
checks.done()
