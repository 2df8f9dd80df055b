#!/bin/sh
# Runs tessaroc-bench-render, tessaroc-bench-app and the VTK peer ray casters back to back on the same
# volume, size and ray step, and prints every figure plus the ratios of the render and application goals.
# Run from the run tree's bin/.
# Usage: compare_with_peer.sh [PEER_SCRIPT]   (LP_NUM_THREADS is passed through to all three;
#        TSR_BENCH_APP_ARGS adds arguments to tessaroc-bench-app, e.g. "--ticks 500")
set -eu
peer=${1:-/work/shared/tools/peer_vtk_raycast.py}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load_before=$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/')" >>"$out"
xvfb-run -a -s '-screen 0 1280x1024x24' ./tessaroc-bench-render >>"$out" 2>/dev/null
# shellcheck disable=SC2086
xvfb-run -a -s '-screen 0 1280x1024x24' ./tessaroc-bench-app ${TSR_BENCH_APP_ARGS:-} 2>/dev/null | grep '=' >>"$out"
xvfb-run -a -s '-screen 0 1280x1024x24' /usr/bin/python3 "$peer" --volume ../Data/bone_flip.vdf --size 512x512 \
    2>/dev/null | grep '^peer_vtk_.*_ms_per_frame=' >>"$out"
echo "load_after=$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/')" >>"$out"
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
    printf "ratio_drill_removing_over_cached=%.3f\n", v["render_drill_removing_ms_per_frame"] / v["render_drill_cached_update_ms_per_frame"]
    printf "ratio_drill_removing_over_vtk_cpu=%.3f\n", v["render_drill_removing_ms_per_frame"] / cpu
    printf "ratio_app_drill_over_vtk_cpu=%.3f\n", v["app_drill_frame_ms_median"] / cpu
    printf "ratio_app_navigate_over_vtk_cpu=%.3f\n", v["app_navigate_frame_ms_median"] / cpu
}' "$out"
