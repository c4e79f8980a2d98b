#!/usr/bin/env bash
# The costs behind the area plan's choice: each plan of an area read timed alone on
# the same rows (bench/layers_bench "plans"), for layers of 1,000,000 and 10,000,000
# points, areas holding from 1% to 94% of them and the whole world's box, at the
# default caps and the largest. Prints each plan's time (and the chosen plan's, timed
# again through the choice), the fastest, the one chosen, and how much slower than the
# fastest the chosen one is by its own column. A plan that is not chosen and whose first
# run takes four times the fastest so far is timed by that run alone.
# Usage: bench/layer_plans.sh [build dir] [runs] [largest points layer] [data dir]
set -euo pipefail
build=${1:-build/layers-bench}
runs=${2:-3}
largest=${3:-10000000}
data=${4:-$build/data}
mkdir -p "$data"

# The points lie evenly over [-180, 180] x [-85, 85]: these boxes hold about the share
# named, the last is the whole world's.
areas=(
  "1% 0,0,36,17"
  "5% 0,0,80.5,38"
  "10% 0,0,113.8,53.8"
  "25% -90,-42.5,90,42.5"
  "50% -127.3,-60.1,127.3,60.1"
  "75% -155.9,-73.6,155.9,73.6"
  "94% -174.5,-82.4,174.5,82.4"
  "world -180,-90,180,90"
)
printf '%-9s %-6s %-7s %10s %10s %10s %10s %-10s %-10s %6s\n' points area limit \
  statement gathered walked chosen fastest "plan" "slower"
for count in 1000000 10000000; do
  ((count <= largest)) || continue
  file="$data/points-$count.gpkg"
  [[ -f "$file" ]] || "$build/bench/layers_gen" "$file" 0 "$count" >/dev/null
  for limit in 50000 200000; do
    for entry in "${areas[@]}"; do
      read -r name box <<<"$entry"
      # Only the plan timings matter here: one dispatcher run, then the plans.
      read -r _ _ _ _ _ _ statement gathered walked chosen plan < <(
        "$build/bench/layers_bench" "$file" points "$box" "$runs" "$limit" plans)
      awk -v c="$count" -v n="$name" -v l="$limit" -v s="$statement" -v g="$gathered" \
        -v w="$walked" -v x="$chosen" -v p="$plan" 'BEGIN {
          f = s; fn = "statement"
          if (g < f) { f = g; fn = "gathered" }
          if (w < f) { f = w; fn = "walked" }
          if (x < f && p == "scanned") { f = x; fn = "scanned" }
          # The chosen plan by its own column: the chosen run times the same plan again,
          # which on a busy machine differs by more than the plans do.
          t = (p == "statement" ? s : p == "gathered" ? g : p == "walked" ? w : x)
          printf "%-9d %-6s %-7d %10.1f %10.1f %10.1f %10.1f %-10s %-10s %6.2f\n",
                 c, n, l, s, g, w, x, fn, p, t / f }'
    done
  done
done
