#!/usr/bin/env bash
# Installs the Debian packages the builds need when they are missing (as root),
# printing one line per package installed, or says which ones to install.
set -euo pipefail
# clang and libclang-rt-dev (libFuzzer and clang's sanitizer runtimes) build the fuzz targets.
# libsimde-dev (header-only) lets the tests run the AVX-512 path's source on processors without it.
# Debian's python3 with venv (and the pip it brings) installs the Python package, pytest tests it and mypy
# checks its types. man-db (with groff) renders the manual page for its test; git clones the checkout
# for the README's run. time (GNU time) measures a command's peak memory in bench/keyholder_ratios.py.
# The Windows build and its tests: mingw-w64's C++ compiler (POSIX threads), GoogleTest's sources to build for
# it, widl and Wine's interface definitions (wine64-tools, libwine-dev), and Wine 8 to run them (wine64, wine).
needed=(cmake ninja-build g++ clang libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev pkg-config
  libcrypto++-dev libsimde-dev python3 python3-venv python3-pip python3-pytest python3-mypy man-db git time
  g++-mingw-w64-x86-64-posix googletest wine64-tools libwine-dev wine64 wine)
missing=()
for package in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The package manager's own output is shown only when it fails.
if ! apt-get update -q >"$log" 2>&1 ||
  ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
  cat "$log" >&2
  echo "ensure-packages: could not install ${missing[*]}" >&2
  exit 1
fi
sed -n 's/^Setting up \([^ ]*\) .*/installed \1/p' "$log"
