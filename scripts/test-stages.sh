#!/usr/bin/env bash
# Runs the stages of `make test` (each a make target, `make test-STAGE`) one after another,
# every one of them whatever the others did, and ends with one summary: each stage, its time,
# and passed, failed or skipped. Stages named in GRIDLUME_SKIP_STAGES (separated by spaces)
# are skipped. The exit status is 1 when a stage failed.
set -u
make_command=${MAKE:-make}
skip=" ${GRIDLUME_SKIP_STAGES:-} "
names=() results=() times=()
passed=0 failed=0 skipped=0

for stage in "$@"; do
  names+=("$stage")
  if [[ $skip == *" $stage "* ]]; then
    results+=("skipped (GRIDLUME_SKIP_STAGES)") times+=("-")
    skipped=$((skipped + 1))
    continue
  fi
  echo "=== test stage: $stage"
  start=$SECONDS
  if "$make_command" --no-print-directory "test-$stage"; then
    results+=(passed) passed=$((passed + 1))
  else
    results+=(failed) failed=$((failed + 1))
  fi
  elapsed=$((SECONDS - start))
  times+=("$(printf '%d:%02d' $((elapsed / 60)) $((elapsed % 60)))")
done

echo
echo "=== make test: summary (stage, minutes:seconds, result)"
for i in "${!names[@]}"; do
  printf '  %-16s %6s  %s\n' "${names[$i]}" "${times[$i]}" "${results[$i]}"
done
printf '  %-16s %6s\n' total "$(printf '%d:%02d' $((SECONDS / 60)) $((SECONDS % 60)))"
echo "stages: $passed passed, $failed failed, $skipped skipped"
((failed == 0))
