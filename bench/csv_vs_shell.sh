#!/usr/bin/env bash
# CSV import and export of 1,000,000 rows x 8 columns (mixed types, a tenth of the
# fields quoted) against the sqlite3 shell on the same file and the same declared types.
# Prints each side's wall-clock milliseconds, the ratio, and the import's peak memory
# after planning as a multiple of the file's size.
# Usage: bench/csv_vs_shell.sh [build dir] [rows]   (a Release tree with csv_bench)
set -euo pipefail
build=${1:-build/main}
rows=${2:-1000000}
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

ms() { echo $(( $(date +%s%N) / 1000000 )); }

sqlite3 "$work/shell.db" "$schema"
start=$(ms)
sqlite3 "$work/shell.db" ".import --csv --skip 1 '$csv' t"
shell_import=$(( $(ms) - start ))

sqlite3 "$work/ours.db" "$schema"
read -r ours_import peak < <("$build/bench/csv_bench" import "$csv" "$work/ours.db" t)

start=$(ms)
sqlite3 -csv -header "$work/ours.db" "SELECT * FROM t" > "$work/shell-out.csv"
shell_export=$(( $(ms) - start ))
read -r ours_export export_peak < <("$build/bench/csv_bench" export "$work/ours.db" t "$work/ours-out.csv")

size=$(stat -c %s "$csv")
awk -v a="$ours_import" -v b="$shell_import" -v c="$ours_export" -v d="$shell_export" \
    -v p="$peak" -v q="$export_peak" -v s="$size" 'BEGIN {
  printf "%-8s %10s %10s %7s\n", "case", "ours ms", "shell ms", "ratio"
  printf "%-8s %10.0f %10.0f %7.2f\n", "import", a, b, a / b
  printf "%-8s %10.0f %10.0f %7.2f\n", "export", c, d, c / d
  printf "file %.1f MB; peak after planning %.1f MB (%.2fx the file); export peak %.1f MB\n",
    s / 1048576, p / 1024, p * 1024 / s, q / 1024
}'
