#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each, side by side with the peer libraries it names.
# Peers (zlib, libdeflate, RapidJSON, Lua, stb_dxt, libsquish, stb_image, libspng, Bullet, expat, pugixml, libsndfile, osgAnimation) are installed here only; the game never links them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
ensure_packages libdeflate-dev rapidjson-dev lua5.4 liblua5.4-dev libstb-dev libsquish-dev libspng-dev libassimp-dev libmeshoptimizer-dev libbullet-dev libexpat1-dev libpugixml-dev libsndfile1-dev libimgui-dev libopenscenegraph-dev

build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAQUASIM_TESTS=OFF -DAQUASIM_BENCH=ON
cmake --build "$build" -j "$(nproc)"
filter="${1:-}"
results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results"
for bench in "$build"/code/bench/bench_*; do
    [ -x "$bench" ] || continue
    [ -n "$filter" ] && [[ "$(basename "$bench")" != *"$filter"* ]] && continue
    echo "=== $(basename "$bench")"
    "$bench" --benchmark_counters_tabular=true \
        --benchmark_out="$results/$(basename "$bench").json" --benchmark_out_format=json
done

# The game's frame: framebench in its window on a virtual display, drawn by Mesa's llvmpipe with
# eight rendering threads at 1280 x 720, on the full tank's save slot (FRAMEBENCH_SECONDS, default 20).
framebench_out=""
if [ -z "$filter" ] || [[ framebench == *"$filter"* ]]; then
    echo "=== framebench"
    framebench_out="$results/framebench.txt"
    LP_NUM_THREADS=8 GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy \
        "$root/scripts/xvfb-run.sh" 1280x1024x24 "$build/code/tools/framebench/framebench" \
        "$root/repo" "$root/code/bench/data/fulltank" 1280 720 "${FRAMEBENCH_SECONDS:-20}" | tee "$framebench_out" ||
        framebench_out=""
fi

# The closing table: ours / peer time for every benchmark that has a peer.
# Convention for benchmark authors: a benchmark says which side it is on, either with its label,
#   state.SetLabel("ours") or state.SetLabel("peer"),
# or with the last "_" part of its name: "Ours", or "Peer" followed by the peer's name
#   (BM_Fib_Ours beside BM_Fib_PeerLua).
# Benchmarks pair up by their name without that last "_" part, arguments kept: BM_JsonRead_Aquasim
# and BM_JsonRead_RapidJson pair as BM_JsonRead; BM_InsertInt_HashMap/1000 and
# BM_InsertInt_StdUnorderedMap/1000 as BM_InsertInt/1000. Names that do not pair that way name
# their case in the label after a colon: "ours:Inflate" on BM_InflateBuffer/data:0/level:6 and
# "peer:Inflate" on BM_Zlib/data:0/level:6 pair as Inflate/data:0/level:6. A case with several
# of ours or several peers gets a row for each combination. Times are real times per iteration (medians when the
# benchmark ran repetitions). A ratio below 1 means ours is faster.
python3 - "$results" <<'PY'
import glob, json, os, re, sys

def label_parts(run):
    label = (run.get("label") or "").strip()
    who, _, named = label.partition(":")
    return who.strip().lower(), named.strip()

def side(run):
    who, _ = label_parts(run)
    if who in ("ours", "peer"):
        return who
    base = run["run_name"].split("/")[0]
    last = base.rsplit("_", 1)[-1]
    if last == "Ours":
        return "ours"
    if last.startswith("Peer"):
        return "peer"
    return None

def case(run):
    parts = run["run_name"].split("/", 1)
    _, named = label_parts(run)
    key = named or parts[0].rsplit("_", 1)[0]
    return key + ("/" + parts[1] if len(parts) > 1 else "")

rows = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        continue
    runs = {}
    for run in data.get("benchmarks", []):
        if run.get("error_occurred"):
            continue
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        who = side(run)
        if not who:
            continue
        seconds = run["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run.get("time_unit", "ns")]
        # A median, when there is one, stands for the repetitions.
        entry = runs.setdefault((case(run), who, run["run_name"]), [None, None])
        if run.get("run_type") == "aggregate":
            entry[0] = seconds
        elif entry[1] is None:
            entry[1] = seconds
    cases = {}
    for (key, who, name), (median, first) in runs.items():
        cases.setdefault(key, {"ours": [], "peer": []})[who].append((name, median if median is not None else first))
    for key in sorted(cases):
        for ours_name, ours in cases[key]["ours"]:
            for peer_name, peer in cases[key]["peer"]:
                rows.append((os.path.basename(path)[:-5], ours_name, peer_name, ours, peer))

if rows:
    print()
    print("=== ours / peer (real time)")
    width = max(len(r[1]) for r in rows)
    peer_width = max(len(r[2]) for r in rows)
    for bench, ours_name, peer_name, ours, peer in rows:
        ratio = ours / peer if peer > 0 else float("inf")
        print(f"{ours_name:<{width}}  vs  {peer_name:<{peer_width}}  {ratio:7.2f}")
PY

# The frame's figures against their targets: 30 frames a second or more, the first frame within 1 s.
if [ -n "$framebench_out" ] && [ -s "$framebench_out" ]; then
    python3 - "$framebench_out" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
m = re.search(r"frames: (\d+), first frame: ([\d.]+) ms, median: ([\d.]+) ms, p95: ([\d.]+) ms, fps: ([\d.]+)", text)
if m:
    first, fps = float(m.group(2)), float(m.group(5))
    print()
    print("=== game frame at 1280 x 720 (llvmpipe, 8 threads)")
    print(f"fps (from the median frame)  {fps:7.1f}   target >= 30    {'met' if fps >= 30 else 'MISSED'}")
    print(f"first frame                  {first:7.0f} ms target < 1000 ms {'met' if first < 1000 else 'MISSED'}")
PY
fi
