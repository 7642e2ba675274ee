#!/usr/bin/env bash
# Builds and runs every test: the optimised build; the Windows executable,
# cross-built, on which the optimised build's command-line, round-trip and
# sample tests run under wine; a short bounded run of each fuzz target; and
# the whole suite again under the address and undefined-behaviour
# sanitizers. FUZZ_SECONDS sets the fuzzing time per target.
set -euo pipefail
cd "$(dirname "$0")"

cmake --preset release
cmake --build --preset release
ctest --preset release

cmake --preset windows
cmake --build --preset windows
ctest --preset windows

fuzz/run.sh "${FUZZ_SECONDS:-60}"

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

echo "test.sh: every test passed in ${SECONDS} s"
