#!/bin/sh
# Runs tessaroc-bench-render and the VTK peer ray casters back to back on the same volume, size and ray
# step, and prints every figure plus the ratios of the render goals. Run from the run tree's bin/.
# Usage: compare_with_peer.sh [PEER_SCRIPT]   (LP_NUM_THREADS is passed through to both)
set -eu
peer=${1:-/work/shared/tools/peer_vtk_raycast.py}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
xvfb-run -a -s '-screen 0 1280x1024x24' ./tessaroc-bench-render >"$out" 2>/dev/null
xvfb-run -a -s '-screen 0 1280x1024x24' /usr/bin/python3 "$peer" --volume ../Data/bone_flip.vdf --size 512x512 \
    2>/dev/null | grep '^peer_vtk_.*_ms_per_frame=' >>"$out"
grep '=' "$out"
awk -F= '{v[$1]=$2}
END {
    gpu = v["peer_vtk_gpu_ms_per_frame"]; cpu = v["peer_vtk_cpu_ms_per_frame"]
    printf "ratio_moving_over_vtk_gpu=%.3f\n", v["render_moving_view_ms_per_frame"] / gpu
    printf "ratio_rest_over_vtk_gpu=%.3f\n", v["render_view_at_rest_ms_per_frame"] / gpu
    printf "ratio_drill_first_over_vtk_gpu=%.3f\n", v["render_drill_first_frame_ms"] / gpu
    printf "ratio_drill_cached_over_vtk_gpu=%.3f\n", v["render_drill_cached_update_ms_per_frame"] / gpu
    printf "ratio_rest_over_vtk_cpu=%.3f\n", v["render_view_at_rest_ms_per_frame"] / cpu
    printf "ratio_drill_cached_over_vtk_cpu=%.3f\n", v["render_drill_cached_update_ms_per_frame"] / cpu
}' "$out"
