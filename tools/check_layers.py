#!/usr/bin/env python3
"""Layer checker: calls in src/ run downward through the layers, upward only through doors.

Usage: python3 tools/check_layers.py [--summary] [src-dir]
Exit status 0 when the tree keeps the rule, 1 with one line per violation; --summary adds the
upward calls grouped by caller module and callee module.

The rule: a module calls its own layer and the layers below it (LAYERS). Upward, it calls only
a door (DOORS: callees anyone may call) or a listed exception (EXCEPTIONS: a caller and callee
pair that is a feature of its own, with the reason). The source marks every call of a listed
exception with a comment containing `door:` on the call's line or the line above it; a door call
may carry one too. A listed exception without its mark, a `door:` comment at no upward door or
exception call, and a list entry that matches no upward call any more are violations as well, so
the list and the marks cannot drift apart.

How it reads the code (definitions x call sites):
- Every src/*.cpp and src/*.h is one module's file: the module is the file name without its
  extension (action.h and action.cpp are both `action`). zorvek.h only gathers the headers and
  counts as base. A file whose module is not in LAYERS is a violation, so a new file is placed on
  purpose.
- Comments, string and character literals and preprocessor lines are blanked first (line numbers
  kept). Comments are remembered for the `door:` marks.
- A function definition is `name(...) ... {` at file scope or inside a named or unnamed namespace;
  `static` and the unnamed namespace make it local to its file. Methods inside structs and
  out-of-line `X::name` definitions are kept apart: nobody calls them as a plain `name(`, but the
  calls inside their bodies count for their file's module. A lambda belongs to the function whose
  body holds it; code in a file-scope initializer belongs to the variable it initialises.
- A call site is `name(` inside a body, where `name` is not a member (`.`, `->`) or qualified
  (`x::`) and is defined somewhere in src/. A call resolves to a definition in the caller's own
  file first (that is how a static helper that several files define under one name resolves),
  then to one in the caller's own module, then to the one non-local definition elsewhere. A name
  left with several candidates in different modules is not judged.
- A reference that is not a call (a function named as a value: `user_textout = usertty_textout`,
  a callback argument, a table entry) ties the modules just as a call does and is reported as
  `refers to`, with one exception: naming a handler as a value is dispatch through the
  command registry, which is the "run a command line" door, so parse.cpp's registry is not parse
  calling up into every module. (The registry names handlers through the CMD() macros, whose
  expansion the checker never sees anyway.)
- A handler (`name_command(arg, ses)`: the name and the two parameters, so that helpers such as
  parse's `client_command(name, arg, ses)` are not taken for one) is the top of its module and may
  call into any layer; a call TO a handler from a lower layer is judged like any other.

Limits, chosen so that the checker rather misses a rare call than reports a false one: calls
through function pointers and macros are not seen, overloads are not told apart, templates are
read as plain functions, a local variable that shadows a function name and is called would be
taken for that function, and a name declared again inside a body is not tracked.
"""
import collections
import fnmatch
import os
import re
import sys

LAYERS = {
    1: ("base", "utils globals glob llist hash args zorvek"),
    2: ("text", "unicode translit colors chinese"),
    3: ("sinks", "print user user_pipe user_tty history backlog files shell"),
    4: ("wire", "net telnet ssl run"),
    5: ("script", "parse incoming action prepared alias variables ivars lists strings substitute "
                  "antisub highlight regexp secret gmcp msdp"),
    6: ("world", "session reconnect ticks events hooks path routes bind cmdfile help"),
    7: ("top", "main misc"),
}
MODULE_LAYER = {m: n for n, (_, mods) in LAYERS.items() for m in mods.split()}

# The doors: upward calls to these are allowed from any layer.
DOORS = [
    "parse_input", "parse_top_level", "do_hook", "find_bind",  # run a command line
    "do_one_line", "zorvek_puts", "zorvek_puts1",  # a line's way to the screen
    "zorvek_printf", "zorvek_eprintf",  # say something
    "user_*", "syserr",  # the driver and fatal errors
    # whether the session is still open: asked after any door above, whose scripts may close it
    "session_alive",
]

# Upward calls that are features of their own. Each (caller, callee) call site needs a comment
# containing `door:` on its line or on the line just above it.
EXCEPTIONS = {
    ("announce_size", "telnet_resize_all"): "a new window size is announced to the sessions",
    ("normal_key", "zap_command"): "^D on an empty input line closes the session",
    ("usertty_process_kbd", "bind_xterm"): "the terminal identification names the keys",
    ("read_mud", "cleanup_session"): "a session whose connection ended is torn down",
    ("read_mud", "newactive_session"): "a session whose connection ended is torn down",
    ("builtin_value", "path2var"): "the built-in variable $PATH",
    ("builtin_value", "seslist"): "the built-in variable $SESSIONS",
    ("builtin_value", "timetilltick"): "the built-in variable $secstotick reads the ticker",
}

KEYWORDS = set("""alignas alignof decltype noexcept sizeof static_assert if for while switch
return catch throw new delete typeid __attribute__ defined requires""".split())
TOKEN = re.compile(r"[A-Za-z_]\w*|\d[\w.']*|::|->|\S")


def blank(text):
    """Comments, literals and preprocessor lines become spaces; returns (code, comments)."""
    out, comments, i, n = [], [], 0, len(text)
    line = 1
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            out.append(c)
            line += 1
            at_line_start = True
            i += 1
            continue
        if at_line_start and c == "#":
            j = i
            while j < n and (text[j] != "\n" or text[j - 1] == "\\"):
                j += 1
            seg = text[i:j]
            out.append(re.sub(r"[^\n]", " ", seg))
            line += seg.count("\n")
            i = j
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            comments.append((line, text[i:j]))
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            seg = text[i:j]
            for k, part in enumerate(seg.split("\n")):
                comments.append((line + k, part))
            out.append(re.sub(r"[^\n]", " ", seg))
            line += seg.count("\n")
            i = j
        elif c in "\"'" and not (c == "'" and i and text[i - 1].isalnum()
                                 and re.search(r"\b\d[\w']*$", text[max(0, i - 40):i])):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out), comments


def tokens(code):
    for lineno, text in enumerate(code.split("\n"), 1):
        for m in TOKEN.finditer(text):
            yield m.group(), lineno


class Function:
    def __init__(self, name, file, module, line, local, member):
        self.name, self.file, self.module, self.line = name, file, module, line
        self.local, self.member = local, member
        self.handler = False  # a command handler: `name_command(arg, ses)`
        self.uses = []  # (name, line, is_call)


def head_name(head):
    """(name token, qualified, parameter count) of the function a head defines, or None.

    The name is the one before the last parenthesised group at the top level, after cutting off
    a constructor's initialiser list and a trailing return type; a macro use without a semicolon
    before the head is thus skipped."""
    depth, cut = 0, len(head)
    for k, (t, _) in enumerate(head):
        if t == "(":
            depth += 1
        elif t == ")":
            depth -= 1
        elif depth == 0 and t in (":", "->") and k and head[k - 1][0] == ")":
            cut = k
            break
        elif depth == 0 and t == "=":
            return None
        elif t == "operator":
            return head[k], True, 0
    depth, found = 0, None
    for k, (t, _) in enumerate(head[:cut]):
        if t == "(":
            if depth == 0 and k and re.match(r"[A-Za-z_]\w*$", head[k - 1][0]) \
                    and head[k - 1][0] not in KEYWORDS:
                found = (head[k - 1], k >= 2 and head[k - 2][0] == "::", 1)
            depth += 1
        elif t == "," and depth == 1 and found:
            found = found[:2] + (found[2] + 1,)
        elif t == ")":
            depth -= 1
    return found


def parse_file(path, module):
    """Functions defined in one file (with the names each body uses) and its `door:` lines."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code, comments = blank(f.read())
    fname = os.path.basename(path)
    funcs = []
    # Each scope is (kind, owner): file/namespace/anon (definitions open here), class (methods),
    # data (braces of an initializer or enum), body (a function or initializer's code).
    scopes = [("file", None)]
    head = []
    current = None
    depth_in_body = 0
    for tok, line in tokens(code):
        if current is not None:  # inside a body: count braces, collect names
            if tok == "{":
                depth_in_body += 1
            elif tok == "}":
                depth_in_body -= 1
                if depth_in_body == 0:
                    current = None
                    head = []
                    continue
            current.uses.append((tok, line))
            continue
        kind = scopes[-1][0]
        if tok == "{":
            words = [t for t, _ in head]
            if kind in ("file", "namespace", "anon", "class") and "namespace" in words:
                scopes.append(("anon" if words[-1] == "namespace" or kind == "anon" else
                               "namespace", None))
            elif kind in ("file", "namespace", "anon") and words[:1] == ["extern"]:
                scopes.append((kind, None))
            elif kind in ("file", "namespace", "anon", "class") and head_name(head):
                (name, nline), qualified, nparams = head_name(head)
                member = qualified or kind == "class"
                local = kind == "anon" or "static" in words
                current = Function(name, fname, module, nline, local, member)
                current.handler = name.endswith("_command") and nparams == 2
                funcs.append(current)
                depth_in_body = 1
            elif kind in ("file", "namespace", "anon", "class") and \
                    any(w in ("struct", "class", "union") for w in words) and "=" not in words:
                scopes.append(("class", None))
            elif kind in ("file", "namespace", "anon", "class") and "=" in words:
                # A file-scope initializer: its code belongs to the variable.
                before = words[:words.index("=")]
                if "[" in before:
                    before = before[:before.index("[")]
                names = [w for w in before if re.match(r"[A-Za-z_]\w*$", w)]
                current = Function(names[-1] if names else "(initializer)", fname, module,
                                   line, True, True)
                funcs.append(current)
                depth_in_body = 1
            else:
                scopes.append(("data", None))
            head = []
        elif tok == "}":
            if len(scopes) > 1:
                scopes.pop()
            head = []
        elif tok == ";" or (tok == ":" and head and head[-1][0] in ("public", "private",
                                                                    "protected")):
            head = []
        else:
            head.append((tok, line))
    marks = {ln for ln, text in comments if "door:" in text}
    return funcs, marks, declared_names(code)


NOT_TYPES = KEYWORDS | {"return", "case", "else", "goto", "throw", "delete", "new", "co_return"}


def declared_names(code):
    """Names the file declares as variables, parameters or fields (`type name =`, `T *name;`)."""
    toks = [t for t, _ in tokens(code)]
    names = set()
    for k in range(1, len(toks) - 1):
        prev, t, nxt = toks[k - 1], toks[k], toks[k + 1]
        if not re.match(r"[A-Za-z_]\w*$", t):
            continue
        if nxt == "[" or nxt in ("=", ";", ",", ")", "{", ":") and (
                prev in ("*", "&", "&&", ">") or
                (re.match(r"[A-Za-z_]\w*$", prev) and prev not in NOT_TYPES)):
            names.add(t)  # a function is never subscripted
    return names


def uses_of(func):
    """(name, line, is_call) for each plain name in a body that could name a free function."""
    toks = func.uses
    for k, (t, line) in enumerate(toks):
        if not re.match(r"[A-Za-z_]\w*$", t) or t in KEYWORDS:
            continue
        prev = toks[k - 1][0] if k else ""
        if prev in (".", "->", "~"):
            continue
        if prev == "::" and k >= 2 and re.match(r"\w", toks[k - 2][0]):
            continue
        nxt = toks[k + 1][0] if k + 1 < len(toks) else ""
        if nxt == "::":
            continue
        if nxt != "(" and prev == "(" and k >= 2 and re.match(r"[A-Z][A-Z0-9_]*$", toks[k - 2][0]):
            continue  # the argument of a macro such as CMD(name) is a word, not a reference
        yield t, line, nxt == "("


def is_door(name):
    return any(fnmatch.fnmatchcase(name, d) for d in DOORS)


def describe(module):
    layer = MODULE_LAYER[module]
    return f"{module}, {layer} {LAYERS[layer][0]}"


def check(src, exceptions=None):
    exceptions = EXCEPTIONS if exceptions is None else exceptions
    problems = []  # (file, line, text)
    edges = []  # (caller module, callee module, caller, callee) of each upward call reported
    files = sorted(f for f in os.listdir(src) if f.endswith((".cpp", ".h")))
    funcs, marks, variables = [], {}, {}
    for f in files:
        module = os.path.splitext(f)[0]
        if module not in MODULE_LAYER:
            problems.append((f, 1, f"module {module} is not in the layer table"))
            continue
        fs, marks[f], variables[f] = parse_file(os.path.join(src, f), module)
        funcs += fs
    by_name = collections.defaultdict(list)
    for fn in funcs:
        if not fn.member:
            by_name[fn.name].append(fn)

    def resolve(name, caller):
        cands = by_name.get(name, [])
        for pick in ([c for c in cands if c.file == caller.file],
                     [c for c in cands if c.module == caller.module],
                     [c for c in cands if not (c.local and c.file.endswith(".cpp"))]):
            if pick:
                return pick[0] if len({c.module for c in pick}) == 1 else None
        return None

    used_marks = set()
    found_exceptions = set()
    for caller in funcs:
        for name, line, is_call in uses_of(caller):
            if not is_call and name in variables[caller.file]:
                continue  # a variable of that name, most likely
            callee = resolve(name, caller)
            if callee is None or callee is caller and not is_call:
                continue
            if not is_call and callee.handler:
                continue  # naming a handler is registry dispatch
            low, high = MODULE_LAYER[caller.module], MODULE_LAYER[callee.module]
            if high <= low or caller.handler:
                continue
            marked = {line, line - 1} & marks[caller.file]
            if is_door(callee.name):
                used_marks |= {(caller.file, m) for m in marked}
                continue
            key = (caller.name, callee.name)
            if key in exceptions:
                found_exceptions.add(key)
                if marked:
                    used_marks |= {(caller.file, m) for m in marked}
                    continue
                problems.append((caller.file, line, f"{caller.name} ({describe(caller.module)}) "
                                 f"calls {callee.name} ({describe(callee.module)}) with no "
                                 f"door: comment ({exceptions[key]})"))
                continue
            verb = "calls" if is_call else "refers to"
            problems.append((caller.file, line, f"{caller.name} ({describe(caller.module)}) "
                             f"{verb} {callee.name} ({describe(callee.module)})"))
            edges.append((caller.module, callee.module, caller.name, callee.name))
    for f, ms in marks.items():
        for m in sorted(ms):
            if (f, m) not in used_marks:
                problems.append((f, m, "door: comment without an upward door or listed "
                                 "exception at it"))
    for key, reason in exceptions.items():
        if key not in found_exceptions:
            problems.append(("check_layers.py", 1, f"listed exception {key[0]} -> {key[1]} "
                             f"({reason}) is no upward call in the tree"))
    return sorted(set(problems)), edges


def main(argv):
    summary = "--summary" in argv
    args = [a for a in argv if a != "--summary"]
    src = args[0] if args else os.path.relpath(
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src"))
    problems, edges = check(src)
    for f, line, text in problems:
        where = f if f == "check_layers.py" else os.path.join(src, f)
        print(f"{where}:{line}: {text}")
    if summary:
        groups = collections.defaultdict(collections.Counter)
        for cm, tm, c, t in edges:
            groups[(cm, tm)][f"{c}->{t}"] += 1
        for (cm, tm), pairs in sorted(groups.items(),
                                      key=lambda kv: (MODULE_LAYER[kv[0][0]], kv[0])):
            print(f"\n{describe(cm)} -> {describe(tm)}: {sum(pairs.values())}")
            for pair, count in sorted(pairs.items()):
                print(f"    {pair}" + (f" x{count}" if count > 1 else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
