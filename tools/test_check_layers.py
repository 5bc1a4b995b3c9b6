#!/usr/bin/env python3
"""The layer checker on tiny source trees: what it must report, and what it must let pass."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# Files every fixture starts from: one function a layer for the fixtures to call.
BASE = {
    "utils.cpp": "int helper(int x) { return x; }\n",
    "net.cpp": "void send_line(const char *s) { helper(1); }\n",
    "parse.cpp": "void parse_input(const char *line) { send_line(line); }\n",
    "session.cpp": "void cleanup_session(session *ses) { helper(2); }\n",
    "misc.cpp": "void end_command(const char *arg, session *ses) { cleanup_session(ses); }\n",
}


def problems(files, exceptions=None):
    """The checker's findings over BASE plus `files`, as 'file:line: text' strings."""
    with tempfile.TemporaryDirectory() as src:
        for name, text in {**BASE, **files}.items():
            with open(os.path.join(src, name), "w") as f:
                f.write(textwrap.dedent(text))
        found, _ = check_layers.check(src, {} if exceptions is None else exceptions)
    return [f"{f}:{line}: {text}" for f, line, text in found]


TEARDOWN = {("read_mud", "cleanup_session"): "a session whose connection ended is torn down"}


class Layers(unittest.TestCase):
    def test_clean_trees_pass(self):
        cases = {
            "calls down": {"session.cpp": "void s() { send_line(\"x\"); helper(3); }\n"},
            "calls through a door": {"utils.cpp": """\
                int helper(int x) { return x; }
                void run_it() { parse_input("look"); }
                """},
            "a handler calls up": {"utils.cpp": """\
                int helper(int x) { return x; }
                void echo_command(const char *arg, session *ses) { cleanup_session(ses); }
                """},
            "the registry names handlers": {"parse.cpp": """\
                void parse_input(const char *line) { send_line(line); }
                static const entry registry[] = {{"end", end_command}, {"x", nullptr}};
                """},
            "a comment, a string and a character": {"utils.cpp": """\
                int helper(int x) { return x; }
                /* cleanup_session(ses); */
                void f() {
                    // cleanup_session(ses);
                    const char *s = "cleanup_session(ses)", c = '"';
                    write(s, "\\" cleanup_session(");
                }
                """},
            "a member call and a qualified name": {"net.cpp": """\
                void send_line(const char *s) { helper(1); }
                void g(thing &t) { t.cleanup_session(1); t->end_command(); x::cleanup_session(); }
                """},
            "a variable named like a function": {"net.cpp": """\
                void send_line(const char *s) { helper(1); }
                void g() { char cleanup_session[8]; use(cleanup_session); }
                """},
            "modules that arrive later": {"args.cpp": "void a() { helper(1); }\n",
                                          "incoming.cpp": "void i() { send_line(\"\"); }\n",
                                          "translit.cpp": "", "prepared.h": "", "cmdfile.cpp": ""},
        }
        for name, files in cases.items():
            with self.subTest(name):
                self.assertEqual(problems(files), [])

    def test_upward_calls_are_reported_at_their_line(self):
        cases = {
            "a plain call": ({"utils.cpp": """\
                int helper(int x) { return x; }
                void flush_all() {
                    helper(1);
                    cleanup_session(nullptr);
                }
                """}, "utils.cpp:4: flush_all (utils, 1 base) calls cleanup_session "
                      "(session, 6 world)"),
            "inside a lambda": ({"net.cpp": """\
                void send_line(const char *s) { helper(1); }
                namespace {
                void each() {
                    auto f = [](session *s) {
                        cleanup_session(s); };
                }
                }
                """}, "net.cpp:5: each (net, 4 wire) calls cleanup_session (session, 6 world)"),
            "a call to a handler": ({"net.cpp": """\
                void send_line(const char *s) { helper(1); }
                void hang_up() { end_command("", nullptr); }
                """}, "net.cpp:2: hang_up (net, 4 wire) calls end_command (misc, 7 top)"),
            "a helper named like a handler": ({"parse.cpp": """\
                void parse_input(const char *line) { send_line(line); }
                session *client_command(const char *n, const char *a, session *s) {
                    cleanup_session(s); return s; }
                """}, "parse.cpp:3: client_command (parse, 5 script) calls cleanup_session "
                      "(session, 6 world)"),
            "a callback": ({"net.cpp": """\
                void send_line(const char *s) { helper(1); }
                void arm() { on_close = cleanup_session; }
                """}, "net.cpp:2: arm (net, 4 wire) refers to cleanup_session (session, 6 world)"),
            "an unknown module": ({"weather.cpp": "void rain() {}\n"},
                                  "weather.cpp:1: module weather is not in the layer table"),
        }
        for name, (files, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(problems(files), [expected])

    def test_a_static_helper_resolves_in_its_own_file(self):
        utils = """\
            int helper(int x) { return x; }
            static bool is_digit(int c) { return c >= '0' && c <= '9'; }
            bool all_digits(const char *s) { return is_digit(*s); }
            """
        net = """\
            void send_line(const char *s) { helper(1); }
            bool first_digit(const char *s) { return is_digit(*s); }
            """
        session = "void cleanup_session(session *ses) { helper(2); }\n"
        cases = {
            # net sees neither private copy, so it calls nothing the checker knows.
            "private in both": (session + "namespace {\nbool is_digit(int c) { return c; }\n}\n",
                                []),
            # utils still calls its own; net calls the public one, upward.
            "public upstairs": (session + "bool is_digit(int c) { return c; }\n",
                                ["net.cpp:2: first_digit (net, 4 wire) calls is_digit "
                                 "(session, 6 world)"]),
        }
        for name, (session_text, expected) in cases.items():
            with self.subTest(name):
                found = problems({"utils.cpp": utils, "net.cpp": net,
                                  "session.cpp": session_text})
                self.assertEqual(found, expected)

    def test_listed_exceptions_need_their_mark(self):
        read_mud = """\
            void send_line(const char *s) { helper(1); }
            void read_mud(session *ses) {
                {mark}
                cleanup_session(ses);
            }
            """
        cases = {
            "marked above": ("// door: a session whose connection ended", []),
            "marked on the line": ("cleanup_session(ses); // door: teardown", []),
            "not marked": ("", ["net.cpp:4: read_mud (net, 4 wire) calls cleanup_session "
                                "(session, 6 world) with no door: comment (a session whose "
                                "connection ended is torn down)"]),
        }
        for name, (mark, expected) in cases.items():
            with self.subTest(name):
                files = {"net.cpp": read_mud.replace("{mark}", mark)}
                self.assertEqual(problems(files, TEARDOWN), expected)

    def test_marks_and_list_entries_must_match_a_call(self):
        with self.subTest("a mark at a call that needs none"):
            found = problems({"net.cpp": """\
                // door: nothing upward follows
                void send_line(const char *s) { helper(1); }
                """})
            self.assertEqual(found, ["net.cpp:1: door: comment without an upward door or "
                                     "listed exception at it"])
        with self.subTest("a mark at a door is fine"):
            self.assertEqual(problems({"utils.cpp": """\
                int helper(int x) { return x; }
                // door: run a command line
                void run_it() { parse_input("look"); }
                """}), [])
        with self.subTest("a listed exception that no longer happens"):
            self.assertEqual(problems({}, TEARDOWN), [
                "check_layers.py:1: listed exception read_mud -> cleanup_session (a session "
                "whose connection ended is torn down) is no upward call in the tree"])

    def test_command_line_exit_status_and_format(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
        with tempfile.TemporaryDirectory() as src:
            for name, text in BASE.items():
                with open(os.path.join(src, name), "w") as f:
                    f.write(text)

            def run():
                return subprocess.run([sys.executable, script, src], capture_output=True,
                                      text=True)
            # The real table lists exceptions this tree lacks; give it each of them.
            with open(os.path.join(src, "zorvek.h"), "w") as f:
                f.write("".join(f"// door: {r}\nvoid {a}() {{ {b}(); }}\n"
                                for (a, b), r in check_layers.EXCEPTIONS.items()))
            with open(os.path.join(src, "misc.cpp"), "a") as f:
                callees = {b for _, b in check_layers.EXCEPTIONS}
                f.write("".join(f"void {b}() {{}}\n" for b in sorted(callees)
                                if b + "(" not in "".join(BASE.values())))
            clean = run()
            self.assertEqual((clean.returncode, clean.stdout), (0, ""))
            with open(os.path.join(src, "utils.cpp"), "a") as f:
                f.write("void up() { end_command(\"\", nullptr); }\n")
            dirty = run()
            self.assertEqual((dirty.returncode, dirty.stdout),
                             (1, f"{os.path.join(src, 'utils.cpp')}:2: up (utils, 1 base) "
                                 "calls end_command (misc, 7 top)\n"))


if __name__ == "__main__":
    unittest.main()
