#!/usr/bin/env bash
# Builds and runs every test: the optimised build, a short bounded run of each
# fuzz target, and the whole suite again under the address and
# undefined-behaviour sanitizers. FUZZ_SECONDS sets the fuzzing time per target.
set -euo pipefail
cd "$(dirname "$0")"

cmake --preset release
cmake --build --preset release
ctest --preset release

fuzz/run.sh "${FUZZ_SECONDS:-60}"

cmake --preset asan
cmake --build --preset asan
ctest --preset asan
