#!/bin/sh
# Runs every fuzz target for a while: run.sh <build-dir> <seconds per target> [target...]
# Each target starts from its seed corpus in fuzz/corpus/<name> (which is never written) and
# its dictionary; what it learns goes to a scratch corpus, what it finds to fuzz-findings/.
# Exit status 1 when any target found a crash, a leak or a hang.
set -u
build=${1:?build directory}
seconds=${2:?seconds per target}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-"server_stream ansi charset parse_input command_file expression keyboard"}
findings=$(pwd)/fuzz-findings
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"
failed=0
for t in $targets; do
    mkdir -p "$scratch/$t"
    dict=""
    [ -f "$here/$t.dict" ] && dict="-dict=$here/$t.dict"
    log="$scratch/$t.log"
    "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/$t-" $dict \
        "$scratch/$t" "$here/corpus/$t" >"$log" 2>&1
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    if [ "$status" -ne 0 ]; then
        failed=1
        echo "fuzz_$t: FOUND A FAULT after ${runs:-?} executions (exit $status):"
        grep -E "ERROR|SUMMARY|Test unit written" "$log" | head -5
    else
        echo "fuzz_$t: ${runs:-?} executions in ${seconds}s, no findings"
    fi
done
exit $failed
