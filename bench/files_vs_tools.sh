#!/usr/bin/env bash
# Save as SQLite of a 1 GB file against the sqlite3 shell's VACUUM INTO on the same
# file, reading a 200 MB package against `unzip -t` on the same package, and reading a
# small workspace whose record unpacks to 500 MB of members it does not know. Times are
# wall-clock milliseconds; the sides alternate run by run and each is the median of
# its runs after a warm-up.
# Usage: bench/files_vs_tools.sh [build dir] [work folder] [runs]
set -euo pipefail
build=${1:-build/main}
work=${2:-build/files-bench}
runs=${3:-3}
source "$(dirname "$0")/support/alternate.sh"
mkdir -p "$work"
db="$work/big.db"
package="$work/big.quil"
record="$work/big-record.quil"

if [[ ! -f "$db" ]]; then
  # About 1 GB: rows of text and incompressible blobs, and an index.
  sqlite3 "$db" "PRAGMA page_size = 4096;
    CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, payload BLOB);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
    INSERT INTO t SELECT i, 'row ' || i, randomblob(1000) FROM n;
    CREATE INDEX t_name ON t(name);"
fi
if [[ ! -f "$package" ]]; then
  # 200 MB unpacked near the limits: one large text part, many media parts.
  python3 - "$package" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("mimetype", "application/vnd.corvane.quillet", zipfile.ZIP_STORED)
    z.writestr("manifest.json", "{}")
    z.writestr("data/workspace.json", '{"databases": [], "queries": []}')
    z.writestr("notes/big.txt", "a line of notes\n" * (100 * 1048576 // 16))
    for i in range(100):
        z.writestr("media/part%03d.bin" % i, os.urandom(1048576))
PY
fi

if [[ ! -f "$record" ]]; then
  # Under 1 MB packed: a record of two databases and a query, and 500 MB of notes.
  python3 - "$record" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr("mimetype", "application/vnd.corvane.quillet", zipfile.ZIP_STORED)
    with z.open("data/workspace.json", "w", force_zip64=True) as part:
        part.write(b'{"databases": ["/a.db", "/b.db"], "notes": "')
        chunk = b"n" * 1048576
        for _ in range(500):
            part.write(chunk)
        part.write(b'", "queries": [{"title": "t", "sql": "SELECT 1"}]}')
PY
fi

ours_copy=() ; ours_vacuum=() ; flushes=() ; shell=() ; reads=() ; unzips=() ; records=() ; record_unzips=()
for ((run = 0; run <= runs; run++)); do
  read -r c v f < <("$build/bench/files_bench" copy "$db" "$work")
  rm -f "$work/shell.sqlite"
  s=$( { /usr/bin/time -f "%e" sqlite3 "$db" "VACUUM INTO '$work/shell.sqlite'" ; } 2>&1 | tail -1 )
  read -r r rss < <("$build/bench/files_bench" read "$package")
  u=$( { /usr/bin/time -f "%e" unzip -tqq "$package" >/dev/null ; } 2>&1 | tail -1 )
  read -r wc wrss _ < <("$build/bench/files_bench" workspace "$record")
  w=$( { /usr/bin/time -f "%e" unzip -tqq "$record" >/dev/null ; } 2>&1 | tail -1 )
  [[ $run -eq 0 ]] && continue
  records+=("$wc"); record_unzips+=("$(awk -v s="$w" 'BEGIN { print s * 1000 }')"); record_peak=$wrss
  ours_copy+=("$c"); ours_vacuum+=("$v"); flushes+=("$f"); shell+=("$(awk -v s="$s" 'BEGIN { print s * 1000 }')")
  reads+=("$r"); unzips+=("$(awk -v s="$u" 'BEGIN { print s * 1000 }')"); peak=$rss
done
c=$(printf '%s\n' "${ours_copy[@]}" | median); v=$(printf '%s\n' "${ours_vacuum[@]}" | median)
f=$(printf '%s\n' "${flushes[@]}" | median)
s=$(printf '%s\n' "${shell[@]}" | median); r=$(printf '%s\n' "${reads[@]}" | median)
u=$(printf '%s\n' "${unzips[@]}" | median)
wc=$(printf '%s\n' "${records[@]}" | median); w=$(printf '%s\n' "${record_unzips[@]}" | median)
awk -v wc="$wc" -v w="$w" -v p="$record_peak" -v k="$(stat -c %s "$record")" 'BEGIN {
  printf "workspace of %.0f KB with a 500 MB record: ours %.0f ms of CPU, unzip -t %.0f ms, ratio %.2f, peak memory %.0f MB (bounds: 2000 ms, 100 MB)\n", k / 1024, wc, w, wc / w, p / 1024
}'
awk -v v="$v" -v c="$c" -v f="$f" -v s="$s" -v r="$r" -v u="$u" -v p="$peak" 'BEGIN {
  printf "save as SQLite (1 GB): ours %.0f ms, shell VACUUM INTO %.0f ms, ratio %.2f (a bare vacuum %.0f ms, its flush %.0f ms)\n", c, s, c / s, v, f
  printf "read package (200 MB): ours %.0f ms, unzip -t %.0f ms, ratio %.2f, peak memory %.0f MB\n", r, u, r / u, p / 1024
}'
