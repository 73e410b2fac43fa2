#!/usr/bin/env bash
# Builds every documented configuration and runs every test:
#   build/release   -O3, warnings as errors: every test, then the package
#                   installed into build/install with the C++ and C example
#                   consumers built and run against it and the Python package
#                   type-checked with mypy (plain and --strict), pip-installed
#                   into a private environment and tested there;
#   build/sanitize  AddressSanitizer and UndefinedBehaviorSanitizer: every test;
#   build/tsan      ThreadSanitizer: the concurrency tests;
#   build/fuzz      clang with the libFuzzer targets: each target runs briefly
#                   from its seed corpus (scripts/fuzz.sh runs them longer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh
jobs=$(nproc)
# A test that hangs fails under its own name instead of holding the run: the
# slowest one takes about 11 s on two cores.
limit=(--timeout 900)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_WERROR=ON
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure "${limit[@]}" -j"$jobs"
scripts/check-package.sh build/release

cmake -S . -B build/sanitize -G Ninja -DSORVANE_WERROR=ON -DSORVANE_BENCH=OFF -DSORVANE_SANITIZE=address,undefined
cmake --build build/sanitize -j"$jobs"
ctest --test-dir build/sanitize --output-on-failure "${limit[@]}" -j"$jobs"

# ThreadSanitizer: the tests labelled concurrency (runtime, component, core, the
# C interface and the soak), whose executables are the ones built here; any
# report fails the run. The tests of 2^31-byte inputs test no
# concurrency and would only spend time here; the count of the process's
# threads includes the sanitizer's own, so the idle-worker count is left to
# the other builds.
tsan_targets=(runtime_tests runtime_pool_shutdown_tests runtime_pool_unrunnable_tests component_tests component_pool_refusal_tests
  component_boundary_tests core_tests soak_tests capi_tests capi_c99_test capi_unload_tests)
cmake -S . -B build/tsan -G Ninja -DSORVANE_WERROR=ON -DSORVANE_BENCH=OFF -DSORVANE_SANITIZE=thread
cmake --build build/tsan -j"$jobs" --target "${tsan_targets[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure "${limit[@]}" -j"$jobs" -L concurrency -E 'At0x7FFFFFFF|IdleWorkersRetire'

cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DSORVANE_FUZZ=ON -DSORVANE_WERROR=ON
cmake --build build/fuzz -j"$jobs"
ctest --test-dir build/fuzz --output-on-failure "${limit[@]}" -j"$jobs" -L fuzz
