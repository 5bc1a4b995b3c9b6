"""Drives the full-screen client inside tmux for the tests under tests/tui.

Each Tui starts its own tmux server on a private socket (tmux -L), so the tests never touch a
user's tmux and can run in parallel. The client runs with a temporary HOME and working directory
at a fixed terminal size; keys go in with send-keys and the screen comes back with capture-pane,
as plain text or as cells with their colours.
"""

import difflib
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata

# Generous: the suites also run under the sanitizers, several at once.
DEFAULT_TIMEOUT = 10.0

# ANSI colour numbers as tmux reports them, by name, for readable assertions.
COLOUR_NAMES = {0: "black", 1: "red", 2: "green", 3: "yellow", 4: "blue", 5: "magenta",
                6: "cyan", 7: "white"}


class TuiFailure(Exception):
    pass


class Cell:
    """One screen cell: its character and the colours tmux reports for it."""

    __slots__ = ("ch", "fg", "bg", "bold", "reverse")

    def __init__(self, ch, fg, bg, bold, reverse=False):
        self.ch, self.fg, self.bg, self.bold, self.reverse = ch, fg, bg, bold, reverse

    def __repr__(self):
        return "%r fg=%s bg=%s%s%s" % (self.ch, self.fg, self.bg, " bold" if self.bold else "",
                                       " reverse" if self.reverse else "")


def zero_width(ch):
    """Whether a terminal puts the character over the one before it: combining marks,
    variation selectors, the zero-width space and (non-)joiners."""
    return unicodedata.category(ch) in ("Mn", "Me") or "\u200b" <= ch <= "\u200d"


def parse_sgr_lines(lines):
    """Turns the lines of `capture-pane -e` into rows of cells. tmux writes only the changes
    of attributes, also from one line to the next, so the state carries over. Colours are ANSI
    numbers 0..15 (8..15 for the bright ones), 16..255 for the other colours of the 256, an
    (r, g, b) tuple for a 24-bit colour, or None for the terminal's default."""
    rows = []
    fg = bg = None
    bold = reverse = False
    for line in lines:
        cells = []
        for m in re.finditer(r"\x1b\[([0-9;:]*)m|\x1b[^\[]|([^\x1b])", line):
            if m.group(2) is not None:
                if zero_width(m.group(2)) and cells:
                    cells[-1].ch += m.group(2)
                    continue
                cells.append(Cell(m.group(2), fg, bg, bold, reverse))
                # tmux writes a double-width character once; its second column gets a filler.
                if unicodedata.east_asian_width(m.group(2)) in "WF":
                    cells.append(Cell("", fg, bg, bold, reverse))
                continue
            if m.group(1) is None:
                continue
            params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))] or [0]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg = bg = None
                    bold = reverse = False
                elif p == 1:
                    bold = True
                elif p == 7:
                    reverse = True
                elif p == 27:
                    reverse = False
                elif p == 22:
                    bold = False
                elif 30 <= p <= 37:
                    fg = p - 30
                elif p == 39:
                    fg = None
                elif 40 <= p <= 47:
                    bg = p - 40
                elif p == 49:
                    bg = None
                elif 90 <= p <= 97:
                    fg = p - 90 + 8
                elif 100 <= p <= 107:
                    bg = p - 100 + 8
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    if p == 38:
                        fg = params[i + 2]
                    else:
                        bg = params[i + 2]
                    i += 2
                elif p in (38, 48) and i + 4 < len(params) and params[i + 1] == 2:
                    if p == 38:
                        fg = tuple(params[i + 2:i + 5])
                    else:
                        bg = tuple(params[i + 2:i + 5])
                    i += 4
                i += 1
        rows.append(cells)
    return rows


def diff_text(expected, actual):
    return "\n".join(difflib.unified_diff(expected, actual, "expected", "screen", lineterm=""))


class Tui:
    """The client in a tmux pane of `cols` x `rows`."""

    def __init__(self, binary, name, cols=80, rows=24, args=(), files=None, env=None,
                 startup=None, stdin=None):
        self.binary = os.path.abspath(binary)
        self.cols, self.rows = cols, rows
        self.root = tempfile.mkdtemp(prefix="varnel-tui-")
        self.home = os.path.join(self.root, "home")
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)
        for fname, content in (files or {}).items():
            with open(os.path.join(self.work, fname), "w", encoding="utf-8") as f:
                f.write(content)
        if startup is not None:
            with open(os.path.join(self.work, ".zorvekrc"), "w", encoding="utf-8") as f:
                f.write(startup)
        self.socket = "varnel-%s-%d" % (name, os.getpid())
        conf = os.path.join(self.root, "tmux.conf")
        self.bell_file = os.path.join(self.root, "bells")
        with open(conf, "w") as f:
            # Every bell the client rings leaves a line in the bell file.
            f.write("set-hook -g alert-bell 'run-shell \"echo >> %s\"'\n" % self.bell_file)
            f.write("set -g status off\n")
            f.write("set -g remain-on-exit on\n")
            f.write("set -g default-terminal screen\n")
            f.write("set -g history-limit 0\n")
        environment = {
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "TERM": "screen",
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                environment[key] = os.environ[key]
        environment.update(env or {})
        self.status_file = os.path.join(self.root, "exit-status")
        self.stty_file = os.path.join(self.root, "stty-after")
        self.stderr_file = os.path.join(self.root, "stderr")
        inner = " ".join(shlex.quote(a) for a in [self.binary] + list(args))
        if stdin is not None:
            inner += " < " + shlex.quote(stdin)
        # The shell around the client records how it ended and the terminal settings it left,
        # then keeps the pane alive, so that the screen modes stay as the client left them.
        # Keys that raise signals reach the whole process group: the shell ignores them.
        script = ("trap '' INT QUIT; stty -g > %s.before; %s 2>%s; echo $? > %s; stty -g > %s; exec sleep 3600" %
                  (shlex.quote(self.stty_file), inner, shlex.quote(self.stderr_file),
                   shlex.quote(self.status_file), shlex.quote(self.stty_file)))
        command = "cd %s && exec env -i %s sh -c %s" % (
            shlex.quote(self.work),
            " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in environment.items()),
            shlex.quote(script))
        self.tmux("-f", conf, "new-session", "-d", "-x", str(cols), "-y", str(rows), "-s", "t",
                  command)

    # ---- tmux ----

    def tmux(self, *args, check=True):
        r = subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True,
                           text=True)
        if check and r.returncode != 0:
            raise TuiFailure("tmux %s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def resize(self, cols, rows):
        self.tmux("resize-window", "-t", "t", "-x", str(cols), "-y", str(rows))
        self.cols, self.rows = cols, rows

    def close(self):
        self.tmux("kill-server", check=False)
        err = self.stderr()
        shutil.rmtree(self.root, ignore_errors=True)
        return err

    def __enter__(self):
        return self

    def __exit__(self, kind, *exc):
        err = self.close()
        # A sanitizer report fails the case even when the screen looked right.
        if kind is None and ("Sanitizer" in err or "runtime error:" in err):
            raise TuiFailure("the client reported on its standard error:\n" + err)
        return False

    # ---- input ----

    def keys(self, *keys):
        """Key names as tmux knows them (Enter, Left, C-t, M-t, PPage, ...)."""
        self.tmux("send-keys", "-t", "t", *keys)

    def type(self, text):
        """Literal text, sent as it is."""
        self.tmux("send-keys", "-t", "t", "-l", text)

    def raw(self, data):
        """Raw bytes, sent as they are (escape sequences, invalid UTF-8)."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.tmux("send-keys", "-t", "t", "-H", *["%02x" % b for b in data])

    def line(self, text):
        """Types a line and Enter."""
        self.type(text)
        self.keys("Enter")

    # ---- output ----

    def screen(self):
        out = self.tmux("capture-pane", "-p", "-t", "t")
        lines = out.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        lines += [""] * (self.rows - len(lines))
        return [l.rstrip() for l in lines[:self.rows]]

    def cells(self):
        out = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "t")
        lines = out.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        lines += [""] * (self.rows - len(lines))
        return parse_sgr_lines(lines[:self.rows])

    def cursor(self):
        x, y = self.tmux("display", "-p", "-t", "t", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def pane(self, fmt):
        return self.tmux("display", "-p", "-t", "t", fmt).strip()

    def dead(self):
        return self.pane("#{pane_dead}") == "1"

    def pid(self):
        """The client's process id (the child of the recording shell)."""
        shell = int(self.pane("#{pane_pid}"))
        deadline = time.time() + DEFAULT_TIMEOUT
        while time.time() < deadline:
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        stat = f.read()
                except OSError:
                    continue
                # The parent's pid is the second field after the parenthesised name.
                if int(stat[stat.rindex(")") + 2:].split()[1]) == shell:
                    return int(entry)
            time.sleep(0.02)
        raise TuiFailure("client process not found")

    # ---- waiting ----

    def wait(self, predicate, what, timeout=DEFAULT_TIMEOUT):
        deadline = time.time() + timeout
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.time() > deadline:
                raise TuiFailure("timed out waiting for %s; the screen is:\n%s" %
                                 (what, "\n".join("|%s|" % l for l in screen)))
            time.sleep(0.02)

    def wait_text(self, text, timeout=DEFAULT_TIMEOUT):
        return self.wait(lambda s: any(text in l for l in s), repr(text), timeout)

    def wait_row(self, row, text, timeout=DEFAULT_TIMEOUT):
        return self.wait(lambda s: s[row] == text, "row %d to be %r" % (row, text), timeout)

    def expect(self, expected, rows=None, timeout=DEFAULT_TIMEOUT):
        """Waits until the given rows (all by default, bottom-anchored when negative) equal
        `expected`; fails with a diff otherwise."""
        def pick(screen):
            if rows is None:
                return screen
            return [screen[r] for r in rows]
        deadline = time.time() + timeout
        while True:
            actual = pick(self.screen())
            if actual == list(expected):
                return
            if time.time() > deadline:
                raise TuiFailure("screen differs:\n" + diff_text(list(expected), actual))
            time.sleep(0.02)

    def wait_cursor(self, x, y=None, timeout=DEFAULT_TIMEOUT):
        deadline = time.time() + timeout
        while True:
            cx, cy = self.cursor()
            if cx == x and (y is None or cy == y):
                return
            if time.time() > deadline:
                raise TuiFailure("cursor at %d,%d, expected %d,%s" % (cx, cy, x, y))
            time.sleep(0.02)

    def bells(self):
        try:
            with open(self.bell_file) as f:
                return len(f.readlines())
        except OSError:
            return 0

    def wait_bells(self, n, timeout=DEFAULT_TIMEOUT):
        """Waits until the client has rung the bell n times in all, and checks it rang no more."""
        deadline = time.time() + timeout
        while self.bells() < n:
            if time.time() > deadline:
                raise TuiFailure("%d bells, expected %d" % (self.bells(), n))
            time.sleep(0.02)
        time.sleep(0.1)
        if self.bells() != n:
            raise TuiFailure("%d bells, expected %d" % (self.bells(), n))

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        deadline = time.time() + timeout
        while not os.path.exists(self.stty_file) or os.path.getsize(self.stty_file) == 0:
            if time.time() > deadline:
                raise TuiFailure("the client did not end; the screen is:\n" +
                                 "\n".join(self.screen()))
            time.sleep(0.02)
        with open(self.status_file) as f:
            return int(f.read().strip() or -1)

    def terminal_restored(self):
        """The settings the client left equal those it found, and the screen modes are back."""
        with open(self.stty_file + ".before") as f:
            before = f.read().strip()
        with open(self.stty_file) as f:
            after = f.read().strip()
        problems = []
        if before != after:
            problems.append("stty settings differ: %s -> %s" % (before, after))
        if self.pane("#{wrap_flag}") != "1":
            problems.append("automatic margins left off")
        if self.pane("#{cursor_flag}") != "1":
            problems.append("cursor left hidden")
        if self.pane("#{keypad_flag}") != "0":
            problems.append("application keypad left on")
        lower = self.pane("#{scroll_region_lower}")
        if lower != str(self.rows - 1):
            problems.append("scroll region left at rows 0..%s" % lower)
        return problems

    def stderr(self):
        try:
            with open(self.stderr_file, errors="replace") as f:
                return f.read()
        except OSError:
            return ""


class Checks:
    """Collects failures of the cases of one script, so every case runs and reports."""

    def __init__(self):
        self.failures = []

    def case(self, name, fn):
        try:
            fn()
            print("ok   %s" % name)
        except Exception as e:  # noqa: BLE001 - every failure is reported, the others go on
            self.failures.append(name)
            print("FAIL %s\n%s" % (name, e))

    def done(self):
        if self.failures:
            print("%d failed: %s" % (len(self.failures), ", ".join(self.failures)))
            sys.exit(1)
        print("all passed")


def check(condition, message):
    if not condition:
        raise TuiFailure(message)


def text_colours(t, text, last=False):
    """(fg, bg, bold) of the characters of `text` where it is first (or last) on screen: all
    alike, or a failure."""
    rows = list(zip(t.screen(), t.cells()))
    for row, cells in reversed(rows) if last else rows:
        i = row.find(text)
        if i < 0:
            continue
        seen = {(c.fg, c.bg, c.bold) for c in cells[i:i + len(text)]}
        check(len(seen) == 1, "%r drawn in several colours: %r" % (text, seen))
        return seen.pop()
    raise AssertionError("%r not on screen" % text)


def binary_from_argv():
    if len(sys.argv) != 2:
        print("usage: %s <varnel binary>" % sys.argv[0])
        sys.exit(2)
    if not shutil.which("tmux"):
        print("tmux is not installed")
        sys.exit(1)
    return sys.argv[1]


class LoopbackServer:
    """A TCP server on 127.0.0.1 for one client: records what it receives, sends on request."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        self.conn = None
        self.received = b""
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        self.sock.settimeout(30)
        try:
            self.conn, _ = self.sock.accept()
        except OSError:
            return
        while True:
            try:
                data = self.conn.recv(4096)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.received += data

    def wait_connected(self, timeout=DEFAULT_TIMEOUT):
        deadline = time.time() + timeout
        while self.conn is None:
            if time.time() > deadline:
                raise TuiFailure("the client did not connect")
            time.sleep(0.02)

    def send(self, data):
        self.wait_connected()
        self.conn.sendall(data)

    def wait_received(self, needle, timeout=DEFAULT_TIMEOUT):
        deadline = time.time() + timeout
        while True:
            with self.lock:
                if needle in self.received:
                    return self.received
            if time.time() > deadline:
                raise TuiFailure("server did not receive %r; it got %r" % (needle, self.received))
            time.sleep(0.02)

    def wait_closed(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the client has closed the connection."""
        self.thread.join(timeout)
        if self.thread.is_alive():
            raise TuiFailure("the client did not close the connection")

    def close(self):
        for s in (self.conn, self.sock):
            if s:
                try:
                    s.close()
                except OSError:
                    pass


def kill(pid, sig):
    os.kill(pid, sig)


SIGNALS = {"TERM": signal.SIGTERM, "INT": signal.SIGINT, "SEGV": signal.SIGSEGV}
