#!/usr/bin/env bash
# CSV import and export of 1,000,000 rows x 8 columns (mixed types, a tenth of the
# fields quoted) against the sqlite3 shell on the same file and the same declared types.
# Prints each side's wall-clock milliseconds, the median of the runs (the two sides
# alternate run by run after a warm-up run each), the ratio, and the import's peak
# memory after planning as a multiple of the file's size.
# Usage: bench/csv_vs_shell.sh [build dir] [rows] [runs]   (a Release tree with csv_bench)
set -euo pipefail
build=${1:-build/main}
rows=${2:-1000000}
runs=${3:-3}
source "$(dirname "$0")/support/alternate.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
csv="$work/data.csv"
schema='CREATE TABLE t (a INTEGER, b REAL, c TEXT, d INTEGER, e TEXT, f REAL, g TEXT, h NUMERIC);'

python3 - "$csv" "$rows" <<'PY'
import csv, random, sys
random.seed(7)
with open(sys.argv[1], "w", newline="") as f:
    w = csv.writer(f, quoting=csv.QUOTE_MINIMAL)
    w.writerow(list("abcdefgh"))
    for i in range(int(sys.argv[2])):
        text = "name %d" % i if i % 10 else 'say, "hi" %d' % i
        w.writerow([i, i / 7, text, i * 3, "x" * (i % 13), random.random() * 1e6,
                    "city, %d" % (i % 50) if i % 10 == 5 else "city%d" % (i % 50), i % 1000])
PY

since() { awk -v a="$1" -v b="$(now_ms)" 'BEGIN { printf "%.3f\n", b - a }'; }

shell_imports=() ours_imports=() shell_exports=() ours_exports=()
for ((i = 0; i <= runs; i++)); do
  rm -f "$work/shell.db" "$work/ours.db"
  sqlite3 "$work/shell.db" "$schema"
  start=$(now_ms)
  sqlite3 "$work/shell.db" ".import --csv --skip 1 '$csv' t"
  shell_import=$(since "$start")

  sqlite3 "$work/ours.db" "$schema"
  read -r ours_import peak < <("$build/bench/csv_bench" import "$csv" "$work/ours.db" t)

  start=$(now_ms)
  sqlite3 -csv -header "$work/ours.db" "SELECT * FROM t" > "$work/shell-out.csv"
  shell_export=$(since "$start")
  read -r ours_export export_peak < <("$build/bench/csv_bench" export "$work/ours.db" t "$work/ours-out.csv")
  ((i == 0)) && continue
  shell_imports+=("$shell_import"); ours_imports+=("$ours_import")
  shell_exports+=("$shell_export"); ours_exports+=("$ours_export")
done
shell_import=$(printf '%s\n' "${shell_imports[@]}" | median)
ours_import=$(printf '%s\n' "${ours_imports[@]}" | median)
shell_export=$(printf '%s\n' "${shell_exports[@]}" | median)
ours_export=$(printf '%s\n' "${ours_exports[@]}" | median)

size=$(stat -c %s "$csv")
awk -v a="$ours_import" -v b="$shell_import" -v c="$ours_export" -v d="$shell_export" \
    -v p="$peak" -v q="$export_peak" -v s="$size" 'BEGIN {
  printf "%-8s %10s %10s %7s\n", "case", "ours ms", "shell ms", "ratio"
  printf "%-8s %10.0f %10.0f %7.2f\n", "import", a, b, a / b
  printf "%-8s %10.0f %10.0f %7.2f\n", "export", c, d, c / d
  printf "file %.1f MB; peak after planning %.1f MB (%.2fx the file); export peak %.1f MB\n",
    s / 1048576, p / 1024, p * 1024 / s, q / 1024
}'
