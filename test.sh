#!/usr/bin/env bash
# Builds and runs every test: the optimised build; the Windows executable,
# cross-built, on which the optimised build's command-line, round-trip, PO
# and sample tests run under wine; a short bounded run of each fuzz target; and
# the whole suite again under the address and undefined-behaviour
# sanitizers. FUZZ_SECONDS sets the fuzzing time per target;
# KESTRANE_REQUIRE_SAMPLES=ON makes the sample tests fail, not skip, when the
# samples folder (KESTRANE_SAMPLES_DIR, by default ../shared/samples) is missing.
set -euo pipefail
cd "$(dirname "$0")"

samples=(-DKESTRANE_REQUIRE_SAMPLES="${KESTRANE_REQUIRE_SAMPLES:-OFF}")
if [ -n "${KESTRANE_SAMPLES_DIR:-}" ]; then
    samples+=(-DKESTRANE_SAMPLES_DIR="$KESTRANE_SAMPLES_DIR")
fi

cmake --preset release "${samples[@]}"
cmake --build --preset release
ctest --preset release

cmake --preset windows
cmake --build --preset windows
ctest --preset windows

fuzz/run.sh "${FUZZ_SECONDS:-60}"

cmake --preset asan "${samples[@]}"
cmake --build --preset asan
ctest --preset asan

echo "test.sh: every test passed in ${SECONDS} s"
