# The stages of the test command (sourced by scripts/test.sh). `stage NAME
# TEXT COMMAND...` runs COMMAND with all its output in build/logs/NAME.log and
# prints one line: NAME, ok or FAILED, what it counted, its time and its log.
# `finish` prints "N passed, M failed" over every stage and returns 1 when
# anything failed.
#
# What a stage counts, from its log: each ctest summary ("100% tests passed,
# 0 tests failed out of 1473"), each pytest summary ("2 failed, 71 passed in
# 5.1s") and each line "result: N passed, M failed" that the command prints
# itself. A stage that counts nothing counts as one test, passed when its
# command succeeds; a command that fails with no failure counted adds one
# failure (a build that breaks, a check that stops). For each failed ctest or
# pytest test its output is shown under the stage's line, otherwise the log's
# last lines.

stages_log_dir=build/logs
stages_passed=0
stages_failed=0
mkdir -p "$stages_log_dir"

# "PASSED FAILED" counted in a log.
_stage_counts() {
  awk '
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      ctest_failed += $4; ctest_passed += $NF - $4; ctest = 1
    }
    /^=*[ ]*([0-9]+ failed, )?[0-9]+ passed.* in [0-9.]+s/ || /^=*[ ]*[0-9]+ failed.* in [0-9.]+s/ {
      line = $0; sub(/^=*[ ]*/, "", line)
      n = split(line, words, /[ ,]+/)
      for (i = 2; i <= n; i++) {
        if (words[i] == "passed") pytest_passed += words[i - 1]
        if (words[i] == "failed") pytest_failed += words[i - 1]
      }
      pytest = 1
    }
    /^result: [0-9]+ passed, [0-9]+ failed$/ { passed += $2; failed += $4; counted = 1 }
    END {
      # Under ctest a pytest summary is the output of one failed ctest test, counted once.
      if (ctest) { passed += ctest_passed; failed += ctest_failed; counted = 1 }
      else if (pytest) { passed += pytest_passed; failed += pytest_failed; counted = 1 }
      print (counted ? passed + 0 : -1), failed + 0
    }
  ' "$1"
}

# The output of each failed ctest test (ctest --output-on-failure puts it
# after the test's status line) and each pytest failure section, at most 40
# lines each; else the log's last 30 lines.
_stage_failures() {
  local shown
  shown=$(awk '
    function flush() { if (block != "") print block; block = ""; taking = 0 }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      flush()
      if ($0 ~ /\*\*\*|Failed|Not Run/ && $0 !~ /Passed/) {
        line = $0; gsub(/ \.\.\.+/, " ", line)  # the dots that pad test names to one width
        taking = 1; lines = 0; block = "  " line; next
      }
    }
    /^ *Start +[0-9]+: / || /^[0-9]+% tests passed/ { flush(); next }
    /^_____+ .* _____+$/ { flush(); taking = 1; lines = 0; block = "  " $0; next }
    /^=+ short test summary info =+$/ { flush(); next }
    taking && /[^ \t]/ && lines < 40 { block = block "\n    " $0; lines++ }
    END { flush() }
  ' "$1")
  if [ -n "$shown" ]; then printf '%s\n' "$shown"; else tail -n 30 "$1" | sed 's/^/    /'; fi
}

stage() {  # NAME TEXT COMMAND...
  local name=$1 text=$2 log=$stages_log_dir/$1.log start status counts passed failed verdict
  shift 2
  start=$SECONDS
  "$@" >"$log" 2>&1 </dev/null
  status=$?
  read -r passed failed < <(_stage_counts "$log")
  if [ "$passed" -lt 0 ]; then
    passed=$((status == 0)) failed=$((status != 0))
  elif [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
  fi
  stages_passed=$((stages_passed + passed))
  stages_failed=$((stages_failed + failed))
  verdict=ok
  [ "$failed" -eq 0 ] || verdict=FAILED
  printf '%-9s %-6s %6d passed, %d failed  %3dm%02ds  %s  (%s)\n' "$name" "$verdict" "$passed" "$failed" \
    $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) "$log" "$text"
  [ "$failed" -eq 0 ] || _stage_failures "$log"
}

finish() {
  echo "$stages_passed passed, $stages_failed failed"
  [ "$stages_failed" -eq 0 ]
}
