#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, writes their seed corpora, and runs
# each target for SECONDS (default 10), printing executions per second and the
# coverage reached. Corpora grow in build/fuzz/corpus/ from run to run; a
# crashing input is kept in build/fuzz/findings/ and fails the script.
#
#   scripts/fuzz.sh            # the short run of the test command
#   scripts/fuzz.sh 3600       # a long run: an hour per target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
jobs=$(nproc)
build=build/fuzz
targets=(IntakeCipherFuzz AbiDriverFuzz Base64Fuzz Utf8Fuzz Base64PiecesFuzz)

# The same configuration as the test command's, so that neither rebuilds the other's.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DSORVANE_FUZZ=ON -DSORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}" MakeSeedCorpora
seeds="$build/fuzz/seeds"
"$build/fuzz/MakeSeedCorpora" "$seeds"
mkdir -p "$build/findings"

for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  log="$build/findings/$target.log"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "$corpus" "$seeds/$target" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $target failed; the input is in $build/findings/" >&2
    exit 1
  fi
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 edges, \2 features/')
  echo "fuzz: $target: $rate executions/s, $cov"
done
