#!/usr/bin/env bash
# Pages that load at once, over and over, while the other cores are kept busy: eight
# begins race in each round, each page then opens the file and stages an edit. Counts
# the rounds in which a page's answered edit was lost without a word (none may be).
# Usage: bench/racing_takeovers.sh [rounds] [busy loops]; build/main must be built.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-600}
busy=${2:-$(($(nproc) + 4))}
tests=build/main/app/db_command_tests
[[ -x $tests ]] || { echo "build build/main first" >&2; exit 1; }

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
for ((i = 0; i < busy; i++)); do
  (while :; do :; done) &
  pids+=($!)
done
echo "racing_takeovers: $rounds rounds of 8 racing page loads beside $busy busy loops"
start=$SECONDS
status=0
QUILLET_RACING_ROUNDS=$rounds "$tests" --gtest_filter='Takeover.RacingBegins*' --gtest_brief=1 \
  >build/main/racing_takeovers.log 2>&1 || status=$?
lost=$(grep -c "was lost unsaid\|round [0-9]" build/main/racing_takeovers.log || true)
echo "racing_takeovers: $((SECONDS - start)) s, $lost failed checks (log: build/main/racing_takeovers.log)"
exit "$status"
