#!/usr/bin/env bash
# The Windows stage of the test command. Builds libsorvane.dll and its tests
# with mingw-w64 (build/windows) and runs them under Wine 8, in a private
# prefix that it makes, registers the classes in and removes at the end:
# Ombrel.Sorvane, and the test doubles under the four platform class names
# that Wine lacks or stubs. The acceptance program's Base64 output must
# equal that of the Linux build's command (LINUX_BUILD, by default
# build/release, already built) for three tables from the table maker and
# lengths from 1 byte to 1 MiB.
#   scripts/test-windows.sh [LINUX_BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=$(realpath "${1:-build/release}")
sorvane=$linux_build/bin/sorvane
[ -x "$sorvane" ] || { echo "test-windows: no Linux command at $sorvane; build $linux_build first" >&2; exit 1; }
jobs=$(nproc)

# The toolchain is given to the first configure only (it stays in the cache).
toolchain=(--toolchain cmake/mingw-w64-x86_64.cmake)
[ -f build/windows/CMakeCache.txt ] && toolchain=()
cmake -S . -B build/windows -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DSORVANE_WERROR=ON
cmake --build build/windows -j"$jobs"
bin=$(realpath build/windows/bin)

work=$(mktemp -d /tmp/sorvane-windows.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wine64=/usr/lib/wine/wine64
finish() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# A Windows path of the prefix's Z: drive, which is the Unix root.
windows_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
reg_path() { local path; path=$(windows_path "$1"); printf '%s' "${path//\\/\\\\}"; }

mkdir -p "$WINEPREFIX"
wineserver -p
"$wine64" wineboot -i >/dev/null 2>&1
{
  echo REGEDIT4
  for class in Ombrel.Sorvane Windows.Storage.Streams.Buffer Windows.Storage.Streams.DataReader \
    Windows.Storage.Streams.DataWriter Windows.Security.Cryptography.CryptographicBuffer; do
    dll=$bin/libsorvane_platform_doubles.dll
    [ "$class" = Ombrel.Sorvane ] && dll=$bin/libsorvane.dll
    echo
    echo "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\$class]"
    echo "\"DllPath\"=\"$(reg_path "$dll")\""
    echo '"ActivationType"=dword:00000000'
  done
} >"$work/classes.reg"
"$wine64" regedit /S "$(windows_path "$work/classes.reg")"

# The Base64 cases: three tables (identity encodings, and random encodings
# from two seeds) under keys and counters of their own, data of many
# lengths, and the Linux command's ciphertext of each.
cases=$work/cases
mkdir -p "$cases/windows"
tables=(identity seed1 seed2)
options=(--identity "--seed 1" "--seed 2")
counters=(000102030405060708090a0b0c0d0e0f ffeeddccbbaa99887766554433221100 0123456789abcdeffedcba98ffffffff)
for i in 0 1 2; do
  "$sorvane" new-key --out "$cases/${tables[i]}.key" 2>/dev/null
  # shellcheck disable=SC2086
  "$sorvane" make-table --key-file "$cases/${tables[i]}.key" --counter "${counters[i]}" ${options[i]} \
    --out "$cases/${tables[i]}.table" 2>/dev/null
done
lengths=(1 2 3 4 15 16 17 31 32 33 63 64 65 255 256 257 1000 1024 4095 4096 4097 8191 8192 8193 65535 65536
  65537 262151 1048575 1048576)
for length in "${lengths[@]}"; do
  head -c "$length" /dev/urandom >"$cases/data-$length.bin"
  for table in "${tables[@]}"; do
    "$sorvane" encrypt --table "$cases/$table.table" --in "$cases/data-$length.bin" --out "$cases/$table-$length.b64"
    echo "$table.table data-$length.bin $table-$length.b64" >>"$cases/cases.txt"
  done
done
export SORVANE_ACCEPTANCE_DATA SORVANE_ACCEPTANCE_OUTPUT
SORVANE_ACCEPTANCE_DATA=$(windows_path "$cases")
SORVANE_ACCEPTANCE_OUTPUT=$(windows_path "$cases/windows")

ctest --test-dir build/windows --output-on-failure --timeout 600 -j"$jobs"

# The same comparison from outside the program, file by file.
mismatches=0
while read -r _ _ output; do
  cmp -s "$cases/$output" "$cases/windows/$output" || { echo "differs from the Linux output: $output" >&2; mismatches=$((mismatches + 1)); }
done <"$cases/cases.txt"
[ "$mismatches" -eq 0 ] || exit 1
echo "test-windows: $(wc -l <"$cases/cases.txt") Base64 outputs of the Windows build equal the Linux build's"
