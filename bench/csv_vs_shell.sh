#!/usr/bin/env bash
# CSV import through the commands as the page calls them (plan_import, then
# apply_import) against `sqlite3 .import --csv` on the same file and the same declared
# types: 1,000,000 and 10,000,000 rows x 8 columns (mixed types, a tenth of the fields
# quoted), the two sides alternated run by run after a warm-up run each, medians
# reported; then one run each on a file of 5 GB (made here and deleted after); then the
# export of the 1,000,000 rows against the shell's. Memory: how far our process's peak grew past its size before planning, and
# the shell's peak resident size.
# Usage: bench/csv_vs_shell.sh [build dir] [runs] [GB of the large file, 0 for none]
set -euo pipefail
build=${1:-build/main}
runs=${2:-3}
large_gb=${3:-5}
source "$(dirname "$0")/support/alternate.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
schema='CREATE TABLE t (a INTEGER, b REAL, c TEXT, d INTEGER, e TEXT, f REAL, g TEXT, h NUMERIC);'

python3 - "$work/rows.csv" 1000000 <<'PY'
import csv, random, sys
random.seed(7)
with open(sys.argv[1], "w", newline="") as f:
    w = csv.writer(f, quoting=csv.QUOTE_MINIMAL)
    for i in range(int(sys.argv[2])):
        text = "name %d" % i if i % 10 else 'say, "hi" %d' % i
        w.writerow([i, i / 7, text, i * 3, "x" * (i % 13), random.random() * 1e6,
                    "city, %d" % (i % 50) if i % 10 == 5 else "city%d" % (i % 50), i % 1000])
PY
# A file of the heading and `copies` times the million rows.
make_csv() {
  local out=$1 copies=$2
  echo "a,b,c,d,e,f,g,h" > "$out"
  for ((i = 0; i < copies; i++)); do cat "$work/rows.csv" >> "$out"; done
}
# A file of at least `gb` GiB.
make_large() {
  local out=$1 gb=$2
  echo "a,b,c,d,e,f,g,h" > "$out"
  while (( $(stat -c %s "$out") < gb * 1073741824 )); do cat "$work/rows.csv" >> "$out"; done
}

ms() { now_ms | cut -d. -f1; }

# Each prints "milliseconds memory_kib" for one import into a fresh database.
shell_import() {
  rm -f "$work/shell.db"
  sqlite3 "$work/shell.db" "$schema"
  local start end
  start=$(ms)
  /usr/bin/time -f %M -o "$work/shell.rss" sqlite3 "$work/shell.db" ".import --csv --skip 1 '$1' t"
  end=$(ms)
  echo "$(( end - start )) $(cat "$work/shell.rss")"
  rm -f "$work/shell.db"
}
ours_import() {
  rm -f "$work/ours.db"
  sqlite3 "$work/ours.db" "$schema"
  "$build/bench/csv_bench" import "$1" "$work/ours.db" t
  rm -f "$work/ours.db"
}
# Alternates the sides run by run and prints one line of medians; with more than one
# run, a first run of each warms up and is dropped.
compare() {
  local label=$1 csv=$2 n=$3 i ours=() shell=() ours_mem=() shell_mem=() warm=0
  (( n > 1 )) && warm=1
  for ((i = 1 - warm; i <= n; i++)); do
    local first=ours second=shell
    if (( i % 2 )); then first=shell; second=ours; fi
    for side in $first $second; do
      read -r t m < <(${side}_import "$csv")
      (( i == 0 )) && continue
      if [[ $side == ours ]]; then ours+=("$t"); ours_mem+=("$m"); else shell+=("$t"); shell_mem+=("$m"); fi
    done
  done
  local a b p q
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${shell[@]}" | median)
  p=$(printf '%s\n' "${ours_mem[@]}" | median)
  q=$(printf '%s\n' "${shell_mem[@]}" | median)
  awk -v l="$label" -v s="$(stat -c %s "$csv")" -v n="$n" -v a="$a" -v b="$b" -v p="$p" -v q="$q" 'BEGIN {
    printf "%-16s %9.0f %5d %10.0f %10.0f %7.2f %12.1f %12.1f\n", l, s / 1048576, n, a, b, a / b, p / 1024, q / 1024 }'
}

printf "%-16s %9s %5s %10s %10s %7s %12s %12s\n" "import" "file MB" "runs" "ours ms" "shell ms" "ratio" \
  "ours +MB" "shell MB"
make_csv "$work/1m.csv" 1
compare "1M x 8" "$work/1m.csv" "$runs"
make_csv "$work/10m.csv" 10
compare "10M x 8" "$work/10m.csv" "$runs"
rm -f "$work/10m.csv"
if (( large_gb > 0 )); then
  make_large "$work/large.csv" "$large_gb"
  rows=$(( $(wc -l < "$work/large.csv") - 1 ))
  compare "${large_gb} GB ($(( rows / 1000000 ))M)" "$work/large.csv" 1
  rm -f "$work/large.csv"
fi

sqlite3 "$work/ours.db" "$schema"
sqlite3 "$work/ours.db" ".import --csv --skip 1 '$work/1m.csv' t"
start=$(ms)
sqlite3 -csv -header "$work/ours.db" "SELECT * FROM t" > "$work/shell-out.csv"
shell_export=$(( $(ms) - start ))
read -r ours_export export_peak < <("$build/bench/csv_bench" export "$work/ours.db" t "$work/ours-out.csv")
awk -v c="$ours_export" -v d="$shell_export" -v q="$export_peak" 'BEGIN {
  printf "export 1M x 8: ours %.0f ms, shell %.0f ms, ratio %.2f; our peak %.1f MB\n", c, d, c / d, q / 1024 }'
