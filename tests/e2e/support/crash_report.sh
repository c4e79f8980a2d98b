#!/usr/bin/env bash
# Stands in for the program in a window test: runs $QUILLET_PROGRAM with core dumps on,
# in a folder of its own, and when it dies of a signal writes gdb's backtrace of every
# thread to $QUILLET_CRASH_LOG for the test to print. Exits as the program did.
set -u
program=${QUILLET_PROGRAM:?QUILLET_PROGRAM must name the quillet program}
log=${QUILLET_CRASH_LOG:?QUILLET_CRASH_LOG must name the crash report}
where=$(mktemp -d "${TMPDIR:-/tmp}/quillet-crash-XXXXXX")
ulimit -c unlimited 2>/dev/null || true
cd "$where" || exit 1
"$program" "$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
# A trapped signal ends the first wait early; wait again for the program's own end.
wait "$child"
status=$?
while kill -0 "$child" 2>/dev/null; do
  wait "$child"
  status=$?
done
# Killed or stopped by the driver is an ending; these signals are a crash.
case $((status - 128)) in
  4 | 5 | 6 | 7 | 8 | 11) crashed=1 ;;
  *) crashed=0 ;;
esac
if ((crashed)); then
  {
    echo "quillet (pid $child) died of signal $((status - 128))"
    core=$(ls -t core* 2>/dev/null | head -n 1)
    if [[ -n "$core" ]]; then
      gdb -q -batch -ex "thread apply all bt 40" "$program" "$core" 2>&1 \
        | grep -v "^No symbol table info" || true
    else
      echo "no core file in $where (core_pattern: $(cat /proc/sys/kernel/core_pattern 2>/dev/null))"
    fi
  } >>"$log"
fi
rm -rf "$where"
exit "$status"
