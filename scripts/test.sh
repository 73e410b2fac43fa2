#!/usr/bin/env bash
# Builds every documented configuration and runs every test, a stage at a
# time, and prints one line per stage and "N passed, M failed" over all of
# them; the exit status is 1 when anything failed. Each stage's whole output
# is in build/logs/STAGE.log, and a failed test's output is shown under its
# stage's line (scripts/stages.sh says how the tests are counted).
#   release   -O3, warnings as errors (build/release): every test;
#   package   that build installed into build/install: the C++ and C example
#             consumers built and run against it, the manual page and the bash
#             completion, the examples of README.md and docs/keyholder.md, the
#             Python package type-checked with mypy (plain and --strict),
#             pip-installed into a private environment and tested;
#   readme    every command block of README.md and of the docs/ pages that
#             hold commands, in order, on a fresh clone in a scratch folder
#             (scripts/run-readme.py);
#   sanitize  AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize):
#             every test;
#   tsan      ThreadSanitizer (build/tsan): the concurrency tests;
#   fuzz      clang with the libFuzzer targets (build/fuzz): each target runs
#             briefly from its seed corpus (scripts/fuzz.sh runs them longer);
#   windows   libsorvane.dll and its tests, built with mingw-w64 (build/windows)
#             and run under Wine 8 in a private prefix; the Base64 output
#             compared with build/release's command (scripts/test-windows.sh).
# A new stage is one line at the end: `stage NAME "what it runs" COMMAND...`.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh || exit 1
source scripts/stages.sh
jobs=$(nproc)
# A test that hangs fails under its own name instead of holding the run: the
# slowest one takes about 11 s on two cores.
limit=(--timeout 900)

# Configures and builds a build folder: FOLDER, cmake options; TARGETS, when
# set, names the targets to build instead of all.
build() {
  local folder=$1
  shift
  # shellcheck disable=SC2086 # TARGETS is a list of names
  cmake -S . -B "$folder" -G Ninja "$@" && cmake --build "$folder" -j"$jobs" ${TARGETS:+--target $TARGETS}
}
# Runs a build folder's tests: FOLDER, ctest options.
tests() {
  local folder=$1
  shift
  ctest --test-dir "$folder" --output-on-failure "${limit[@]}" -j"$jobs" "$@"
}

release() { build build/release -DCMAKE_BUILD_TYPE=Release -DSORVANE_WERROR=ON && tests build/release; }
sanitize() {
  build build/sanitize -DSORVANE_WERROR=ON -DSORVANE_BENCH=OFF -DSORVANE_SANITIZE=address,undefined &&
    tests build/sanitize
}
# ThreadSanitizer: the tests labelled concurrency (runtime, component, core, the
# C interface and the soak), whose executables are the ones built here; any
# report fails the run. The tests of 2^31-byte inputs test no
# concurrency and would only spend time here; the count of the process's
# threads includes the sanitizer's own, so the idle-worker count is left to
# the other builds.
tsan() {
  TARGETS="runtime_tests runtime_pool_shutdown_tests runtime_pool_unrunnable_tests component_tests
    component_pool_refusal_tests component_boundary_tests core_tests soak_tests capi_tests capi_c99_test
    capi_unload_tests" build build/tsan -DSORVANE_WERROR=ON -DSORVANE_BENCH=OFF -DSORVANE_SANITIZE=thread &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      tests build/tsan -L concurrency -E 'At0x7FFFFFFF|IdleWorkersRetire'
}
fuzz() { build build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DSORVANE_FUZZ=ON -DSORVANE_WERROR=ON && tests build/fuzz -L fuzz; }

echo "logs: $stages_log_dir/STAGE.log"
stage release "Release, warnings as errors" release
stage package "the installed package" scripts/check-package.sh build/release
stage readme "the command blocks of README.md and docs/ on a fresh clone" scripts/run-readme.py README.md docs/keyholder.md docs/windows.md docs/speed.md
stage sanitize "AddressSanitizer and UndefinedBehaviorSanitizer" sanitize
stage tsan "ThreadSanitizer, the concurrency tests" tsan
stage fuzz "the libFuzzer targets from their seed corpora" fuzz
stage windows "libsorvane.dll under Wine, against the Linux build" scripts/test-windows.sh build/release
finish
