"""The input line editor: cursor motion over wide characters, kill and yank, transposes, word
case, swapping lines, horizontal scrolling, retained lines, margins, and keys that arrive as
escape sequences, in pieces or as invalid UTF-8."""

import os
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tui_support import Checks, Tui, binary_from_argv, check  # noqa: E402

BINARY = binary_from_argv()
ROWS = 10
BAR = ROWS - 1

LEFT, RIGHT, UP, DOWN = b"\x1b[D", b"\x1b[C", b"\x1b[A", b"\x1b[B"
HOME, END, DELETE = b"\x1b[1~", b"\x1b[4~", b"\x1b[3~"


def client(name, cols=80):
    return Tui(BINARY, name, cols, ROWS, args=["-c", "#showme {\f}"])


def bar(t, text, x):
    """Waits for the input line to read `text` with the cursor at column x."""
    t.wait_row(BAR, text)
    t.wait_cursor(x, BAR)


def clear(t):
    t.raw(b"\x01\x0b")  # ^A ^K
    bar(t, "", 0)


def editing_cases():
    """(name, keys, input line, cursor column); each starts from an empty line."""
    return [
        ("insert in the middle", [b"abc", LEFT, LEFT, b"x"], "axbc", 2),
        ("^T swaps the characters around the cursor", [b"abc", LEFT, LEFT, b"x", b"\x14"],
         "abxc", 3),
        ("^T at the end swaps the last two", [b"ab", b"\x14"], "ba", 2),
        ("^T on one character does nothing", [b"a", b"\x14"], "a", 1),
        ("Alt-T at the end", [b"foo bar", b"\x1bt"], "bar foo", 7),
        ("Alt-T on the second word", [b"foo bar baz", HOME, RIGHT * 4, b"\x1bt"],
         "bar foo baz", 7),
        ("Alt-T on the first word does nothing", [b"foo bar", HOME, b"\x1bt"], "foo bar", 0),
        ("^W takes the word and the spaces after it", [b"one two  ", b"\x17"], "one", 4),
        ("^Y puts them back", [b"one two  ", b"\x17", b"\x19"], "one two", 9),
        ("Alt-Backspace kills letters and digits only", [b"a.b-cd", b"\x1b\x7f"], "a.b-", 4),
        ("^K kills to the end", [b"hello world", HOME, RIGHT * 5, b"\x0b"], "hello", 5),
        ("^U kills to the start", [b"hello world", HOME, RIGHT * 6, b"\x15"], "world", 0),
        ("Alt-B and Alt-F move by words", [b"one two three", b"\x1bb\x1bb", b"X", b"\x1bf", b"Y"],
         "one XtwoY three", 9),
        ("Alt-D kills the word after the cursor", [b"one two three", HOME, b"\x1bd"],
         " two three", 0),
        ("Alt-U, Alt-L and Alt-C change the case of words",
         [b"abc DEF ghi", HOME, b"\x1bu", b"\x1bl", b"\x1bc"], "ABC def Ghi", 11),
        ("Delete and Backspace", [b"abcd", LEFT, LEFT, DELETE, b"\x7f"], "ad", 1),
        ("^D deletes under the cursor", [b"abc", HOME, b"\x04"], "bc", 0),
        ("^A, ^E, ^B, ^F", [b"abc", b"\x01", b"\x06", b"1", b"\x05", b"\x02", b"2"], "a1b2c", 4),
        ("a CJK character takes two cells", ["\u4e2d\u6587x".encode()], "\u4e2d\u6587x", 5),
        ("Backspace removes it with one key", ["\u4e2d\u6587".encode(), b"\x7f"], "\u4e2d", 2),
        ("Left and Right step over it", ["a\u4e2d\u6587".encode(), LEFT, LEFT, b"|", RIGHT, b"+"],
         "a|\u4e2d+\u6587", 5),
        ("^T keeps a wide character whole", ["a\u4e2d".encode(), b"\x14"], "\u4e2da", 3),
        ("a modified arrow ends at the semicolon", [b"\x1b[1;5A"], "5A", 2),
        ("invalid UTF-8 becomes one replacement character each", [b"\xff\xfeok"],
         "\ufffd\ufffdok", 4),
        ("a combining mark goes on the character before it", [b"e\xcc\x81x"], "e\u0301x", 2),
        ("the cursor stays after the text over a combining mark", ["ab\u0301cd".encode()],
         "ab\u0301cd", 4),
        ("zero-width spaces and variation selectors take no column",
         ["x\u200by\u200cz#\ufe0f!".encode()], "x\u200by\u200cz#\ufe0f!", 5),
        ("Left steps over a character and its marks", ["ae\u0301\u0302".encode(), LEFT, b"|"],
         "a|e\u0301\u0302", 2),
        ("Backspace takes a character with its marks", ["ae\u0301\u0302".encode(), b"\x7f"],
         "a", 1),
        ("Delete takes a character with its marks", ["e\u0301x".encode(), HOME, DELETE], "x", 0),
        ("^T moves a character with its mark", ["ae\u0301".encode(), b"\x14"], "e\u0301a", 2),
        ("a mark belongs to the word of its letter", ["cafe\u0301s".encode(), b"\x1bb", b"|"],
         "|cafe\u0301s", 1),
    ]


def editing():
    failures = []
    with client("editing") as t:
        bar(t, "", 0)
        for name, keys, text, x in editing_cases():
            for k in keys:
                t.raw(k)
            try:
                bar(t, text, x)
            except Exception as e:  # noqa: BLE001 - the table reports every case
                failures.append("%s: %s" % (name, e))
            clear(t)
    check(not failures, "\n".join(failures))


def full_line_and_empty_yank():
    with client("full") as t:
        bar(t, "", 0)
        # An empty yank buffer rings the bell.
        t.raw(b"\x19")
        t.wait_bells(1)
        # A line holds 4095 cells; one more character rings the bell and is dropped.
        t.type("x" * 4094 + "\u4e2d")  # the wide character needs two cells: refused
        t.wait_cursor(79, BAR)
        t.wait_bells(2)
        t.type("yz")  # the last cell takes y, z is refused
        t.wait_bells(3)
        t.raw(HOME)
        bar(t, "x" * 79 + ">", 0)
        t.raw(END)
        bar(t, "<" + "x" * 77 + "y", 79)
        t.raw(b"\x7f" + b"\x0a")
        t.wait_text("x" * 79)


def sequences_in_pieces():
    with client("pieces") as t:
        bar(t, "", 0)
        t.line("#showme one")
        t.wait_text("one")
        for piece in (b"\x1b", b"[", b"A"):
            t.raw(piece)
            time.sleep(0.15)
        bar(t, "#showme one", 11)
        # ESC [ in pieces with digits: Home.
        for piece in (b"\x1b[", b"1", b"~"):
            t.raw(piece)
            time.sleep(0.15)
        bar(t, "#showme one", 0)


def history_browsing():
    with client("history") as t:
        bar(t, "", 0)
        t.raw(UP)
        time.sleep(0.2)
        bar(t, "", 0)
        for line in ("#showme look", "#showme north", "#showme say hi"):
            t.line(line)
        t.wait_text("say hi")
        t.type("draft")
        t.raw(UP)
        bar(t, "#showme say hi", 14)
        t.raw(UP)
        bar(t, "#showme north", 13)
        t.raw(b"\x10")  # ^P
        bar(t, "#showme look", 12)
        t.raw(UP)  # no older entry
        time.sleep(0.2)
        bar(t, "#showme look", 12)
        t.raw(DOWN + DOWN)
        bar(t, "#showme say hi", 14)
        t.raw(b"\x0e")  # ^N
        bar(t, "draft", 5)
        t.raw(b"\x1b<")
        bar(t, "#showme look", 12)
        t.raw(b"\x1b>")
        bar(t, "draft", 5)
        # A bound UpArrow does not change the plain up arrow; its Alt form can be bound.
        t.line("#bind {UpArrow} {#showme bound up}")
        t.line("#bind {Alt-UpArrow} {#showme alt up}")
        t.wait_text("{Alt-UpArrow} is now bound")
        t.raw(b"\x1b\x1b[A")
        t.wait_text("alt up")
        bar(t, "", 0)
        t.raw(UP)
        bar(t, "#bind {Alt-UpArrow} {#showme alt up}", 36)
        check(not any("bound up" == l for l in t.screen()), "plain UpArrow ran the binding")


def swap_lines():
    with client("swap") as t:
        bar(t, "", 0)
        t.type("first")
        t.raw(b"\t")
        bar(t, "", 0)
        t.type("second")
        t.raw(LEFT + b"\t")
        bar(t, "first", 5)
        t.raw(b"\t")
        bar(t, "second", 5)


def horizontal_scrolling():
    with client("hscroll", 40) as t:
        bar(t, "", 0)
        text = "".join(chr(ord("a") + i % 26) for i in range(50))
        t.type(text)
        # The end shows after a '<' mark, the cursor in the last column.
        bar(t, "<" + text[-38:], 39)
        t.raw(HOME)
        bar(t, text[:39] + ">", 0)
        t.raw(END)
        bar(t, "<" + text[-38:], 39)
        # A wide character cut at the left edge shows as a space.
        clear(t)
        t.type("x" + "\u4e2d" * 25 + "y")
        bar(t, "< " + "\u4e2d" * 18 + "y", 39)
        # Combining marks take no column: the line scrolls by the characters shown.
        clear(t)
        t.type("e\u0301" * 50)
        bar(t, "<" + "e\u0301" * 38, 39)
        t.raw(HOME)
        bar(t, "e\u0301" * 39 + ">", 0)


def cursor_on_shown_character():
    """Moving through a line wider than the screen, one character at a time each way, the
    cell under the cursor shows the character the cursor is on, never a marker or a space."""
    letters = [chr(ord("a") + i % 26) for i in range(34)]
    chars = letters + ["\u4e2d", "e\u0301", "x\u200b", "\u6587"] + letters[:20]
    with client("cursor", 40) as t:
        bar(t, "", 0)
        t.type("".join(chars))
        t.raw(HOME)

        def shows(ch):
            def under_cursor(_):
                x, y = t.cursor()
                row = t.cells()[y]
                return y == BAR and x < len(row) and row[x].ch == ch
            return under_cursor

        for i, ch in enumerate(chars):
            t.wait(shows(ch), "character %d (%r) under the cursor" % (i, ch))
            t.raw(RIGHT)
        t.wait_cursor(39, BAR)
        for i in reversed(range(len(chars))):
            t.raw(LEFT)
            t.wait(shows(chars[i]), "character %d (%r) under the cursor going left" % (i, chars[i]))


def retained_line():
    def sent(t, n):
        t.wait(lambda s: s.count("kept") == n, "'kept' shown %d times" % n)

    with client("retain") as t:
        bar(t, "", 0)
        t.line("#retain")
        t.wait_text("#INPUT BAR WILL NOW RETAIN THE LAST LINE TYPED.")
        t.line("#showme kept")
        sent(t, 1)
        bar(t, "#showme kept", 12)
        cell = t.cells()[BAR][0]
        check(cell.fg == 0 and cell.bold, "the kept line is not dim: %r" % cell)
        t.keys("Enter")  # sends the kept line again
        sent(t, 2)
        bar(t, "#showme kept", 12)
        t.raw(LEFT)  # takes the kept line over for editing
        bar(t, "#showme kept", 11)
        cell = t.cells()[BAR][0]
        check(cell.fg != 0 and not cell.bold, "the taken-over line is still dim: %r" % cell)
        t.type("!")
        bar(t, "#showme kep!t", 12)
        t.keys("Enter")
        t.wait_text("kep!t")
        t.type("x")  # typing replaces a kept line
        bar(t, "x", 1)
        t.raw(b"\x7f")
        t.line("#retain")
        t.wait_text("#INPUT BAR WILL NOW BE CLEARED EVERY LINE.")
        bar(t, "", 0)


def margins():
    with client("margins") as t:
        bar(t, "", 0)
        t.line("#margins 3 5")
        t.wait_text("#MARGINS ENABLED.")
        t.type("abcdefg")
        bar(t, "abcdefg", 7)
        row = t.cells()[BAR]
        backgrounds = [c.bg for c in row[:8]]
        check(backgrounds == [4, 4, 1, 1, 1, 4, 4, 4], "margin zone: %r" % backgrounds)
        clear(t)
        # The zone shows on an empty line too.
        row = t.cells()[BAR]
        check([c.bg for c in row[:6]] == [4, 4, 1, 1, 1, 4], "empty line zone: %r" % row[:6])
        t.line("#margins")
        t.wait_text("#MARGINS DISABLED.")
        t.line("#margins 10 5")
        t.wait_text("#Right margin must be a number greater than the left margin! Got {5}.")
        t.line("#margins")
        t.wait_text("#MARGINS ENABLED.")
        t.type("abcdef")
        bar(t, "abcdef", 6)
        check([c.bg for c in t.cells()[BAR][:6]] == [4, 4, 1, 1, 1, 4],
              "#margins alone did not enable the remembered values")


def keys_and_bindings():
    with client("bindings") as t:
        bar(t, "", 0)
        t.raw(b"\x07")
        t.wait_text("#Unbound keycode: ^G")
        t.raw(b"\x1b[25~")
        t.wait_text("#Unbound keycode: F13")
        t.line("#bind {F1} {#showme F1 pressed}")
        t.wait_text("#Ok. {F1} is now bound to {#showme F1 pressed}.")
        t.raw(b"\x1b[11~")
        t.wait_text("F1 pressed")

        def pressed(n):
            t.wait(lambda s: sum(l == "F1 pressed" for l in s) == n, "F1 pressed %d times" % n)

        # tmux says it is not xterm and sends ESC O P for F1: F1 all the same, and so are its
        # neighbours.
        t.keys("F1")
        pressed(2)
        t.keys("F2")
        t.wait_text("#Unbound keycode: KpadDivide")
        t.line("#bind {F4} {#showme F4 pressed}")
        t.keys("F4")
        t.wait_text("F4 pressed")
        # In the application keypad, until the terminal says it is xterm-like, ESC O P is the
        # keypad's NumLock.
        t.line("#keypad")
        t.wait_text("#KEYPAD NOW WORKS IN THE ALTERNATE MODE.")
        t.raw(b"\x1bOP")
        t.wait_text("#Unbound keycode: KpadNumLock")
        t.raw(b"\x1b[>1;2;0c")  # what an xterm answers to the identification request
        t.raw(b"\x1bOP")
        numlock = "#Unbound keycode: KpadNumLock"
        t.wait(lambda s: numlock in s and "F1 pressed" in s[s.index(numlock):],
               "F1 through ESC O P")
        t.line("#keypad")
        t.wait_text("#KEYPAD KEYS ARE NOW EQUAL TO NON-KEYPAD ONES.")
        t.line("#bind {ESC[11~} {#showme raw code}")
        t.raw(b"\x1b[11~")
        t.wait_text("raw code")
        t.line("#bind {Alt-F1} {#showme alt F1}")
        t.raw(b"\x1b\x1b[11~")
        t.wait_text("alt F1")
        t.line("#bind {^G} {#showme bell bound}")
        t.raw(b"\x07")
        t.wait_text("bell bound")
        t.line("#unbind {^G}")
        t.wait_text("#Ok. {^G} is no longer bound.")
        bar(t, "", 0)


checks = Checks()
checks.case("editing keys", editing)
checks.case("a full line and an empty yank buffer", full_line_and_empty_yank)
checks.case("escape sequences typed in pieces", sequences_in_pieces)
checks.case("history browsing and Alt arrows", history_browsing)
checks.case("Tab swaps the input lines", swap_lines)
checks.case("horizontal scrolling", horizontal_scrolling)
checks.case("the cursor is always on a character shown", cursor_on_shown_character)
checks.case("#retain keeps the line", retained_line)
checks.case("#margins", margins)
checks.case("unbound keys and bindings", keys_and_bindings)
checks.done()
