#!/usr/bin/env bash
# Builds the fuzz targets and runs them side by side for the given number of
# seconds each (default 60). Each target grows its own corpus, kept between
# runs outside the source tree (FUZZ_CORPUS_DIR, by default
# ~/.cache/kestrane_loc/fuzz/<target>), so that fuzzing time adds up; the
# seeds in fuzz/corpus/<target>/ are read on every run beside it. A crash, leak or sanitizer report
# fails the run; its input is kept in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=build/fuzz/run
corpora=${FUZZ_CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrane_loc/fuzz}
mkdir -p "$work" "$corpora" build/fuzz/artifacts
pids=()
targets=()
for seeds in fuzz/corpus/*/; do
    name=$(basename "$seeds")
    binary=build/fuzz/fuzz/${name}_fuzz
    [ -x "$binary" ] || continue
    corpus=$corpora/$name # new inputs go to the first folder given
    mkdir -p "$corpus"
    dict=()
    [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
    "$binary" "$corpus" "$seeds" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix=build/fuzz/artifacts/"$name"- \
        >"$work/$name.log" 2>&1 &
    pids+=($!)
    targets+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        echo "fuzz ${targets[$i]}: clean, $(grep -o 'Done [0-9]* runs' "$work/${targets[$i]}.log")"
    else
        echo "fuzz ${targets[$i]}: FAILED (log: $work/${targets[$i]}.log)"
        tail -n 40 "$work/${targets[$i]}.log"
        failed=1
    fi
done
[ "${#targets[@]}" -gt 0 ] || { echo "no fuzz targets found"; exit 1; }
exit $failed
