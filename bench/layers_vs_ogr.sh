#!/usr/bin/env bash
# read_layer on a GeoPackage of 1,000,000 polygons and 2,000,000 points (default caps:
# 50000 rows, 500000 vertices) against ogr2ogr writing the same features as GeoJSON
# sequences to standard output, with the same bounding box (-spat) and as many
# features (-limit) as read_layer answered. Times are wall-clock milliseconds: ours
# in-process through the dispatcher after one warm-up call, ogr2ogr as a whole process
# after one warm-up run; "min" is the smallest of the runs, "median" their median.
# For the area cases the last two columns time the reader alone by the plain
# one-statement plan and by the plan it chooses.
# Usage: bench/layers_vs_ogr.sh [build dir] [runs]   (a Release tree with layers_gen and layers_bench)
set -euo pipefail
build=${1:-build/layers-bench}
runs=${2:-5}
db="$build/data/layers.gpkg"
mkdir -p "$build/data"
[[ -f "$db" ]] || "$build/bench/layers_gen" "$db"

# ogr2ogr's time over the runs: "min median".
ogr_ms() {
  local layer=$1 limit=$2 spat=$3
  local args=(-f GeoJSONSeq /vsistdout/ "$db" "$layer" -limit "$limit")
  [[ "$spat" == "-" ]] || args+=(-spat ${spat//,/ })
  local times=()
  for ((i = 0; i <= runs; i++)); do
    local start end
    start=$(date +%s%N)
    ogr2ogr "${args[@]}" > /dev/null
    end=$(date +%s%N)
    ((i == 0)) || times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -g |
    awk '{ v[NR] = $1 / 1000 } END { print v[1], v[int((NR + 1) / 2)] }'
}

printf '%-34s %8s %8s %6s %8s %8s %6s %7s %9s %9s %9s\n' "case" "ours min" "ogr" "ratio" \
  "ours med" "ogr" "ratio" "feats" "bytes" "stmt plan" "chosen"
bench() {
  local name=$1 layer=$2 area=$3
  local ours_min ours_med bytes features state statement chosen ogr_min ogr_med
  read -r ours_min ours_med bytes features state statement chosen < <(
    "$build/bench/layers_bench" "$db" "$layer" "$area" "$runs")
  read -r ogr_min ogr_med < <(ogr_ms "$layer" "$features" "$area")
  awk -v n="$name" -v a="$ours_min" -v b="$ogr_min" -v c="$ours_med" -v d="$ogr_med" \
    -v f="$features" -v z="$bytes" -v s="${statement:--}" -v h="${chosen:--}" \
    'BEGIN { printf "%-34s %8.1f %8.1f %6.3f %8.1f %8.1f %6.3f %7d %9d %9s %9s\n",
             n, a, b, a / b, c, d, c / d, f, z, s, h }'
}

bench "polygons, whole layer" polygons -
bench "polygons, area holding the layer" polygons -180,-90,180,90
bench "polygons, small area" polygons 10,40,15,45
bench "points, whole layer" points -
bench "points, area holding the layer" points -180,-90,180,90
bench "points, small area" points 10,40,15,45
