#!/usr/bin/env bash
# read_layer against ogr2ogr writing the same features as GeoJSON sequences to
# standard output, with the same bounding box (-spat) and as many features (-limit) as
# read_layer answered; the two sides alternate run by run and the medians are
# reported. Ours is timed in-process through the dispatcher (bench/layers_bench), the
# reference as a whole process; peak memory is each process's resident high-water mark.
# Whole-layer reads are also set against a bare scan of the same geometry blobs, in the
# sqlite3 shell (a whole process) and in layers_bench's own process ("in-proc"). The
# files: 1,000,000 polygons and 2,000,000 points (default caps), and layers of 1,000,000
# and 10,000,000 points read by area, the whole world's box among them, at both caps.
# Usage: bench/layers_vs_ogr.sh [build dir] [runs] [largest points layer]
#   (a Release tree with layers_gen and layers_bench; the 10,000,000-point file takes long
#   to write once, so a third argument of 1000000 leaves it out)
set -euo pipefail
here=$(dirname "$0")
build=${1:-build/layers-bench}
runs=${2:-5}
largest=${3:-10000000}
source "$here/support/alternate.sh"
mkdir -p "$build/data"
db="$build/data/layers.gpkg"
[[ -f "$db" ]] || "$build/bench/layers_gen" "$db"
points_file() {  # count
  local file="$build/data/points-$1.gpkg"
  [[ -f "$file" ]] || "$build/bench/layers_gen" "$file" 0 "$1" >/dev/null
  echo "$file"
}

# One run of ogr2ogr: "milliseconds peak-kilobytes".
ogr_once() {  # file layer limit spat
  local args=(-f GeoJSONSeq /vsistdout/ "$1" "$2" -limit "$3")
  [[ "$4" == "-" ]] || args+=(-spat ${4//,/ })
  local start end peak
  start=$(now_ms)
  peak=$({ /usr/bin/time -f %M ogr2ogr "${args[@]}" >/dev/null; } 2>&1 | tail -1)
  end=$(now_ms)
  awk -v a="$start" -v b="$end" -v p="$peak" 'BEGIN { printf "%.3f %d\n", b - a, p }'
}

# One run of the shell reading the blobs the whole-layer read decodes, in rowid order.
scan_once() {  # file layer rows
  local start end
  start=$(now_ms)
  sqlite3 -readonly "$1" "SELECT sum(length(geom)) FROM (SELECT geom FROM \"$2\" ORDER BY rowid LIMIT $3)" >/dev/null
  end=$(now_ms)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

printf '%-36s %9s %9s %6s %9s %6s %9s %6s %7s %8s %8s %6s\n' "case" "ours ms" "ogr ms" "ratio" \
  "scan ms" "ratio" "in-proc" "ratio" "feats" "ours MB" "ogr MB" "ratio"
bench() {  # name file layer area [limit]
  local name=$1 file=$2 layer=$3 area=$4 limit=${5:-0}
  local ours=() ogr=() scan=() inside=() ours_peak=0 ogr_peak=0 features=0 inner=0
  for ((i = 0; i <= runs; i++)); do
    local o g s
    read -r o _ _ features _ ours_peak inner < <("$build/bench/layers_bench" "$file" "$layer" "$area" 1 "$limit")
    read -r g ogr_peak < <(ogr_once "$file" "$layer" "$features" "$area")
    [[ "$area" == "-" ]] && s=$(scan_once "$file" "$layer" "$features") || s=0
    ((i == 0)) && continue
    ours+=("$o"); ogr+=("$g"); scan+=("$s"); inside+=("${inner:-0}")
  done
  local a b c d
  a=$(printf '%s\n' "${ours[@]}" | median)
  d=$(printf '%s\n' "${inside[@]}" | median)
  b=$(printf '%s\n' "${ogr[@]}" | median)
  c=$(printf '%s\n' "${scan[@]}" | median)
  awk -v n="$name" -v a="$a" -v b="$b" -v c="$c" -v d="$d" -v f="$features" -v p="$ours_peak" \
    -v q="$ogr_peak" \
    'BEGIN { printf "%-36s %9.1f %9.1f %6.2f %9s %6s %9s %6s %7d %8.1f %8.1f %6.2f\n", n, a, b,
             a / b, (c > 0 ? sprintf("%.1f", c) : "-"), (c > 0 ? sprintf("%.2f", a / c) : "-"),
             (d > 0 ? sprintf("%.1f", d) : "-"), (d > 0 ? sprintf("%.2f", a / d) : "-"),
             f, p / 1024, q / 1024, p / q }'
}

bench "polygons, whole layer" "$db" polygons -
bench "polygons, whole layer, largest caps" "$db" polygons - 200000
bench "polygons, area holding the layer" "$db" polygons -180,-90,180,90
bench "polygons, small area" "$db" polygons 10,40,15,45
bench "points, whole layer" "$db" points -
bench "points, area holding the layer" "$db" points -180,-90,180,90
bench "points, small area" "$db" points 10,40,15,45
# The points lie evenly over [-180, 180] x [-85, 85]: these boxes hold 1%, 25% and 94%.
for count in 1000000 10000000; do
  ((count <= largest)) || continue
  file=$(points_file "$count")
  for limit in 0 200000; do
    caps=$( ((limit)) && echo "largest caps" || echo "default caps")
    bench "$count points, 1% area, $caps" "$file" points 0,0,36,17 "$limit"
    bench "$count points, 25% area, $caps" "$file" points -90,-42.5,90,42.5 "$limit"
    bench "$count points, 94% area, $caps" "$file" points -174.5,-82.4,174.5,82.4 "$limit"
    bench "$count points, world's box, $caps" "$file" points -180,-90,180,90 "$limit"
  done
done
