#!/usr/bin/env bash
# Runs the whole test suite under valgrind's memcheck: a plain Debug build in
# build/memcheck, each test executable under memcheck, and every converter a
# test spawns under memcheck as well. Any memory error or leak (definite or
# indirect) in any of them fails the run; the reports are kept in
# build/memcheck/valgrind/. Slow, so ./test.sh leaves it out. The round-trip
# property runs KESTRANE_ROUNDTRIP_COUNT cases of each kind (default 40).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/memcheck

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build"

logs=$PWD/$build/valgrind # absolute: some tests start the converter in another folder
rm -rf "$logs"
mkdir -p "$logs"
export KESTRANE_ROUNDTRIP_COUNT=${KESTRANE_ROUNDTRIP_COUNT:-40}
# Tests that bound a converter's peak memory leave the bound out: valgrind's
# own memory counts in it.
export KESTRANE_MEMCHECK=1

# setpriv (the unprivileged runs) is not traced, nor the program it starts,
# nor the independent tools the tests run (gettext's msg* tools, Python,
# xmllint, iconv), whose own leaks are none of ours; a forked child that does
# not exec stays silent, its parent is checked.
# --error-exitcode=99 makes an error in a spawned converter an exit status
# that no test expects.
valgrind_options=(--quiet --error-exitcode=99 --leak-check=full
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect
    --trace-children=yes --trace-children-skip='*/setpriv,*/msg*,*/python3*,*/xmllint,*/iconv'
    --child-silent-after-fork=yes)

failed=0
while IFS= read -r test; do
    name=$(basename "$test")
    if valgrind "${valgrind_options[@]}" --log-file="$logs/$name.%p.log" "$test" \
        >"$logs/$name.out" 2>&1; then
        status=passed
    else
        status="FAILED (output: $logs/$name.out)"
        failed=1
    fi
    echo "memcheck $name: $status"
done < <(find "$build/tests" -type f -name '*_test' -perm -u+x | sort)

# With --quiet a report is written only for an error or a leak.
reports=$(find "$logs" -name '*.log' -size +0 | sort)
if [ -n "$reports" ]; then
    echo "memcheck reports:"
    for report in $reports; do
        echo "== $report"
        head -n 40 "$report"
    done
    failed=1
fi
exit $failed
