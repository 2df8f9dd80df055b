#!/bin/bash
# Seconds from launching the simulator to its main window on screen and to the first frame in the view,
# each run under its own Xvfb. The first frame is the first screen grab in which a band at the top of
# the view (above where the splash sits) is no longer one uniform colour. Closes the program with Escape.
# usage: bench/app/launch_time.sh [--runs N] [run-dir]     run-dir defaults to build/run of the repository
set -u
here=$(cd "$(dirname "$0")" && pwd)
runs=3
rundir="$here/../../build/run"
inner=0
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --inner) inner=1; shift ;;
        -h|--help) sed -n 2,5p "$0"; exit 0 ;;
        *) rundir=$1; shift ;;
    esac
done
rundir=$(cd "$rundir" && pwd) || exit 2
[ -x "$rundir/bin/tessaroc" ] || { echo "launch_time: no $rundir/bin/tessaroc" >&2; exit 2; }

if [ "$inner" = 0 ]; then
    results=$(mktemp)
    trap 'rm -f "$results"' EXIT
    failed=0
    for i in $(seq 1 "$runs"); do
        xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inner "$rundir" > "$results.run" || failed=1
        sed "s/^/run${i}_/" "$results.run"
        cat "$results.run" >> "$results"
        rm -f "$results.run"
    done
    # medians over the runs
    for key in window_s first_frame_s; do
        grep "^$key=" "$results" | cut -d= -f2 | sort -n |
            awk -v k="$key" '{ v[NR] = $1 } END { if (NR) print k "_median=" v[int((NR + 1) / 2)] }'
    done
    exit $failed
fi

now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

cd "$rundir/bin" || exit 2
start=$(now)
./tessaroc > /dev/null 2>&1 &
pid=$!
window="" windowAt="" frameAt="" previousPoll=$start
deadline=$((start + 120 * 1000000000))
while [ "$(now)" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
    if [ -z "$window" ]; then
        window=$(xdotool search --onlyvisible --name "The Tessaroc Simulator" 2>/dev/null | head -1)
        [ -n "$window" ] && windowAt=$(now)
        sleep 0.02
        continue
    fi
    # the view begins about 250 pixels right of the window's left edge, below the menu bar
    eval "$(xdotool getwindowgeometry --shell "$window")"
    poll=$(now)
    sd=$(import -window root -crop "400x200+$((X + 300))+$((Y + 60))" png:- 2>/dev/null |
        convert png:- -format "%[fx:standard_deviation]" info: 2>/dev/null)
    if awk -v s="${sd:-0}" 'BEGIN { exit !(s > 0.01) }'; then
        frameAt=$poll
        break
    fi
    previousPoll=$poll
done

status=1
if kill -0 "$pid" 2>/dev/null; then
    # no window manager under Xvfb: give the window the focus, then the key
    xdotool windowfocus --sync "$window" 2>/dev/null
    sleep 2  # the view grabs the keyboard once it is on screen
    xdotool key --delay 60 Escape
    for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null
fi
wait "$pid"
status=$?
[ -n "$windowAt" ] && echo "window_s=$(seconds "$start" "$windowAt")"
if [ -n "$frameAt" ]; then
    echo "first_frame_s=$(seconds "$start" "$frameAt")"
    echo "first_frame_poll_gap_s=$(seconds "$previousPoll" "$frameAt")"
fi
echo "exit_status=$status"
[ -n "$frameAt" ]
