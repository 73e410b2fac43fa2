#!/usr/bin/env bash
# Builds the command and its libraries (what `cmake --install build/release`
# installs), then runs the round trip on a fresh key.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_WERROR=ON >/dev/null
cmake --build build/release --target sorvane_cli sorvane sorvane_c sorvane_keyholder_shared
build/release/bin/sorvane demo
