#!/usr/bin/env bash
# Reads of a 1,000,000-row, 20-column table: our commands (dispatch, stepping, JSON)
# against the sqlite3 shell running the same SELECT on the same file, in this script.
# Times are wall-clock milliseconds per statement, each side warmed by one run of its
# own (the shell's own timer counts whole milliseconds); the two sides alternate run by
# run, so a change of load lands on both, and the medians of the runs are reported.
# Usage: bench/dbread_vs_shell.sh [build dir]   (a Release tree with dbread_gen and dbread_bench)
set -euo pipefail
build=${1:-build/dbread-bench}
db="$build/wide.db"
[[ -f "$db" ]] || "$build/bench/dbread_gen" "$db"

source "$(dirname "$0")/support/alternate.sh"

# The shell's time for one statement after a warm-up run of it.
shell_once() {
  local sql=$1
  printf '.output /dev/null\n.timer on\n%s;\n%s;\n' "$sql" "$sql" | sqlite3 -readonly "$db" \
    | awk '/^Run Time:/ { n++; if (n == 2) print $4 * 1000 }'
}

printf '%-32s %9s %9s %6s %8s\n' "case" "ours med" "shell" "ratio" "bytes"
bench() {
  local name=$1 runs=$2 command=$3 args=$4 sql=$5
  local ours=() shell=() bytes=0
  for ((i = 0; i < runs; i++)); do
    local o s
    read -r o _ bytes < <("$build/bench/dbread_bench" "$db" "$command" "$args" 1)
    s=$(shell_once "$sql")
    ours+=("$o"); shell+=("$s")
  done
  local a b
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${shell[@]}" | median)
  awk -v n="$name" -v a="$a" -v b="$b" -v z="$bytes" \
    'BEGIN { printf "%-32s %9.2f %9.2f %6.2f %8d\n", n, a, b, b > 0 ? a / b : 0, z }'
}

page() {  # name runs offset [order [descending]]
  local name=$1 runs=$2 offset=$3 order=${4:-} desc=${5:-false}
  local args="\"object\":\"wide\",\"offset\":$offset,\"limit\":1000"
  local clause=""
  if [[ -n "$order" ]]; then
    args+=",\"order\":\"$order\",\"descending\":$desc"
    # The statement the page runs: NULLs last both ways, in a form an index can serve.
    local dir="NULLS LAST"
    [[ "$desc" == true ]] && dir=DESC
    clause=" ORDER BY \"$order\" $dir"
  fi
  bench "$name" "$runs" read_rows "$args" "SELECT * FROM \"wide\"$clause LIMIT 1000 OFFSET $offset"
}

# A page deep into an indexed sort walks the index to its offset; a page out of the middle
# or the end of a plain sort sorts every row, so those run fewer times.
page "page at 0" 11 0
page "page at 500000" 11 500000
page "page at 999000" 11 999000
page "indexed sort at 0" 11 0 k_indexed
page "indexed sort at 500000" 7 500000 k_indexed
page "indexed sort at 999000" 7 999000 k_indexed
page "indexed sort desc at 0" 11 0 k_indexed true
page "indexed sort desc at 500000" 7 500000 k_indexed true
page "indexed sort desc at 999000" 7 999000 k_indexed true
page "plain sort at 0" 7 0 k_plain
page "plain sort at 500000" 3 500000 k_plain
page "plain sort desc at 999000" 3 999000 k_plain true
bench "count_rows" 11 count_rows '"object":"wide"' 'SELECT count(*) FROM "wide"'

# Opening a file of 2,000 tables of 8 columns lists every table with its columns: ours
# against the shell listing them all in one query. Goal: at most twice the shell.
tables="$build/tables.db"
if [[ ! -f "$tables" ]]; then
  for ((t = 1; t <= 2000; t++)); do
    echo "CREATE TABLE t$t(id INTEGER PRIMARY KEY, a TEXT, b REAL, c INTEGER NOT NULL, d BLOB, e, f TEXT, g NUMERIC);"
  done | sqlite3 "$tables"
fi
db=$tables bench "open_database, 2000 tables" 11 open_database '"editing":false' \
  "SELECT m.name, c.name, c.type FROM sqlite_master AS m JOIN pragma_table_info(m.name) AS c WHERE m.type IN ('table','view')"
