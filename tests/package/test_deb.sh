#!/bin/sh
# The built Debian package, unpacked into a scratch root as dpkg would install it: its files
# where the system expects them, dependencies found by the packaging tools, and the unpacked
# program running with its own help file and man page. Usage: test_deb.sh varnel_V_A.deb
set -eu

deb=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# $1 the name of the check, $2 what was expected, $3 what came
expect_eq() {
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        fail "$1"
        printf '  expected:\n%s\n  got:\n%s\n' "$2" "$3" >&2
    fi
}

dpkg -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
bin=$root/usr/bin/varnel
help_dir=$root/usr/share/varnel

for f in usr/bin/varnel usr/share/varnel/Varnel_help.gz usr/share/man/man1/varnel.1.gz \
         usr/share/doc/varnel/copyright usr/share/doc/varnel/changelog.gz \
         usr/share/doc/varnel/examples/example.zorvekrc; do
    if [ -f "$root/$f" ]; then echo "ok: /$f"; else fail "/$f is missing"; fi
done
if [ -f "$here/data/example.zorvekrc" ]; then
    cmp -s "$here/data/example.zorvekrc" "$root/usr/share/doc/varnel/examples/example.zorvekrc" ||
        fail "the installed example differs from data/example.zorvekrc"
fi

# The runtime libraries come from dh_shlibdeps, not from a list written by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libgnutls30 zlib1g libc6 libstdc++6; do
    case "$depends" in
    *"$lib "* | *"$lib," | *"$lib") echo "ok: depends on $lib" ;;
    *) fail "Depends lacks $lib: $depends" ;;
    esac
done

expect_eq "--version" "Varnel version $version" "$("$bin" --version)"

# #help session, read from the unpacked help file through VARNEL_HELP_DIR, the way a tree
# installed elsewhere than /usr finds it. The run has an empty home and working directory,
# so no other help file is near; one installed on this machine would be found first.
work=$root/work
mkdir -p "$work/home"
entry=$(gzip -cd "$help_dir/Varnel_help.gz" |
    awk '$0 == "~session" { on = 1; next } on && /^~/ { exit } on { print }')
[ -n "$entry" ] || fail "the installed help file has no session entry"
run_help() {
    (cd "$work" && printf '#help session\n' |
        env -u VARNEL_HELP_DIR HOME="$work/home" LANG=C.UTF-8 "$@" "$bin")
}
if [ -e /usr/share/varnel/Varnel_help.gz ] || [ -e /usr/local/share/varnel/Varnel_help.gz ]; then
    echo "note: a help file installed on this machine comes first; only the entry is compared"
else
    case "$(run_help)" in
    "#Help file not found"*) echo "ok: without VARNEL_HELP_DIR the unpacked help is not found" ;;
    *) fail "the unpacked program found a help file without being told where" ;;
    esac
fi
expect_eq "#help session from \$VARNEL_HELP_DIR" "$entry" \
    "$(run_help VARNEL_HELP_DIR="$help_dir")"

# The man page renders, and groff has nothing to warn about in it.
page=$root/usr/share/man/man1/varnel.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
expect_eq "man --warnings is silent" "" "$warnings"
name_line=$(MANWIDTH=80 man -l "$page" 2>/dev/null | grep -A1 '^NAME' | tail -1 | sed 's/^ *//')
expect_eq "man -l shows the page" "varnel - console client for text-based multi-user games (MUDs)" \
    "$name_line"

if [ "$failures" -ne 0 ]; then
    echo "$failures package check(s) failed" >&2
    exit 1
fi
echo "package checks passed: $deb"
