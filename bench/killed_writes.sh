#!/usr/bin/env bash
# kill -9 of the running program during each writer of a chosen file (Export CSV, Save
# as SQLite, New project, a workspace), `runs` times each at a random moment of the
# write, then one more write to the same target by a fresh program. Reports, per
# writer: how many kills left a temporary of ours beside the target (the kill came
# mid-write), how many left the target torn (must be 0), and how many temporaries of
# ours are there after the one more write (must be 0).
# The program runs in its loopback mode and is driven over HTTP, as a page would.
# Usage: bench/killed_writes.sh [build dir] [work folder] [runs]
set -euo pipefail
build=${1:-build/main}
work=${2:-build/killed-writes}
runs=${3:-20}
quillet="$build/app/quillet"
[[ -x "$quillet" ]] || { echo "no program at $quillet: build it first" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/home" "$work/out"
work=$(cd "$work" && pwd)
db="$work/source.db"

# About 20 MB: long enough a write that a random kill lands inside it.
sqlite3 "$db" "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, payload TEXT);
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000)
  INSERT INTO t SELECT i, 'row ' || i, hex(randomblob(60)) FROM n;"
# 4 MB of saved queries that do not compress, for the workspace.
python3 - "$work/queries.json" <<'PY'
import json, os, sys
queries = [{"title": "q%d" % i, "sql": os.urandom(256 * 1024).hex()} for i in range(8)]
json.dump({"queries": queries}, open(sys.argv[1], "w"))
PY

pid=""
base=""
token=""
start() {
  rm -f "$work/address"
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state" \
    XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" CORVANE_PACKAGE_MANAGED=1 \
    "$quillet" --serve --scripted-dialogs >"$work/address" 2>/dev/null &
  pid=$!
  until [[ -s "$work/address" ]]; do sleep 0.01; done
  local url
  url=$(head -n 1 "$work/address")
  base=${url%%/?token=*}
  token=${url##*token=}
}
call() {  # name, body (or @file)
  curl -s -H "X-Quillet-Token: $token" -H "Content-Type: application/json" \
    --data-binary "$2" "$base/ipc/$1"
}
answer_dialog() {
  curl -s -o /dev/null -H "X-Quillet-Token: $token" --data-binary "{\"path\":\"$1\"}" "$base/test/dialog"
}
open_source() {  # prints the id of the source, open for browsing
  answer_dialog "$db"
  local id
  id=$(call pick_database '{}' | sed -E 's/.*"id":"([0-9a-f]+)".*/\1/')
  call open_database "{\"id\":\"$id\",\"editing\":false}" >/dev/null
  echo "$id"
}
# Temporaries of ours beside the target: "{name}.{pid}-{counter}.part|.tmp", and the
# side files SQLite leaves beside one.
ours() {
  local name
  name=$(basename "$1")
  find "$(dirname "$1")" -maxdepth 1 -printf '%f\n' |
    grep -cE "^${name//./\\.}\.[1-9][0-9]*-(0|[1-9][0-9]*)\.(part|tmp)(-journal|-wal|-shm)?$" || true
}
# Whole: the old bytes, or a file of the writer's kind that its own reader takes.
whole() {
  local target=$1
  cmp -s "$target" <(printf old) && return 0
  case "$target" in
    *.csv) [[ $(wc -l <"$target") -eq 150001 ]] ;;
    *.quil) python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' "$target" ;;
    *) [[ "$(sqlite3 "$target" 'PRAGMA quick_check')" == "ok" ]] ;;
  esac
}
now_ns() { date +%s%N; }

printf '%-16s %6s %22s %12s %26s\n' writer kills "left a temporary" "torn" "ours after one more write"
for writer in export_csv save_as_sqlite new_project save_workspace; do
  case $writer in
    export_csv) target="$work/out/t.csv" ;;
    save_workspace) target="$work/out/w.quil" ;;
    *) target="$work/out/$writer.db" ;;
  esac
  body() {
    case $writer in
      export_csv) echo "{\"id\":\"$1\",\"sql\":\"SELECT * FROM t\",\"suggested\":\"t.csv\",\"wkt\":false}" ;;
      save_as_sqlite) echo "{\"id\":\"$1\",\"suggested\":\"copy.sqlite\"}" ;;
      new_project) echo '{}' ;;
      save_workspace) echo "@$work/queries.json" ;;
    esac
  }
  # One whole write times the writer, so the kills can be spread over it.
  printf old >"$target"
  start
  id=$(open_source)
  answer_dialog "$target"
  began=$(now_ns)
  call "$writer" "$(body "$id")" >/dev/null
  span_us=$((($(now_ns) - began) / 1000))
  kill "$pid"; wait "$pid" 2>/dev/null || true

  left=0
  torn=0
  for ((run = 0; run < runs; run++)); do
    printf old >"$target"
    start
    id=$(open_source)
    answer_dialog "$target"
    call "$writer" "$(body "$id")" >/dev/null &
    caller=$!
    sleep "$(awk -v s="$span_us" -v r="$RANDOM" 'BEGIN { printf "%.6f", s * r / 32768 / 1e6 }')"
    kill -9 "$pid"
    wait "$pid" 2>/dev/null || true
    wait "$caller" 2>/dev/null || true
    [[ $(ours "$target") -gt 0 ]] && left=$((left + 1))
    whole "$target" || torn=$((torn + 1))
  done

  start
  id=$(open_source)
  answer_dialog "$target"
  call "$writer" "$(body "$id")" >/dev/null
  kill "$pid"; wait "$pid" 2>/dev/null || true
  printf '%-16s %6d %22d %12d %26d   (a whole write: %d ms)\n' \
    "$writer" "$runs" "$left" "$torn" "$(ours "$target")" $((span_us / 1000))
done
