# Sourced by the benchmark scripts that compare with a reference tool. Each run times
# our side and the reference one right after the other, so a change of the machine's
# load lands on both; the first run of each warms up and is dropped, and the medians of
# the rest are reported.

# The median of the numbers on standard input (the upper middle of an even count).
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int(NR / 2) + 1] }'
}

# Milliseconds since the epoch, with a fraction.
now_ms() {
  local ns
  ns=$(date +%s%N)
  awk -v n="$ns" 'BEGIN { printf "%.3f\n", n / 1e6 }'
}
