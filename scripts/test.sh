#!/usr/bin/env bash
# Builds everything and runs every test: a warnings-as-errors build, then the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and between
# the two an installed package that an example consumer is built against.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DSORVANE_WERROR=ON
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"
scripts/check-package.sh build/release

cmake -S . -B build/sanitize -G Ninja -DSORVANE_WERROR=ON -DSORVANE_BENCH=OFF -DSORVANE_SANITIZE=address,undefined
cmake --build build/sanitize -j"$jobs"
ctest --test-dir build/sanitize --output-on-failure -j"$jobs"
