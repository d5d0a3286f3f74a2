#!/usr/bin/env bash
# Runs every benchmark program of a build (bin/*_bench) and prints one table:
# benchmark, measured, goal and the ratio of the two (below 1 meets the goal).
# A benchmark states its goal in its own label, "goal: time < 16 ms" (the real
# time of one iteration) or "goal: COUNTER < 2" (one of its counters), so the
# table follows the code. Exits 1 when a program fails or a benchmark reports
# an error.
#
#   tools/bench.sh [--brief] [BUILD_DIR] [FILTER]
#
# --brief runs each benchmark once for a moment: the test stage, which checks
# that they run, not their figures (QEL_BENCH_BRIEF=1 is set, for a benchmark
# whose one iteration is long to do less). FILTER is a regex on the program's
# name.
set -uo pipefail
brief=0
if [[ ${1:-} == --brief ]]; then
  brief=1
  shift
fi
build=${1:-build}
filter=${2:-}
export QT_QPA_PLATFORM=offscreen
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
args=()
if ((brief)); then
  args+=(--benchmark_min_time=0.01)
  export QEL_BENCH_BRIEF=1
fi
failed=0
shopt -s nullglob
for program in "$build"/bin/*_bench; do
  [[ -x $program ]] || continue
  name=$(basename "$program")
  [[ -n $filter && ! $name =~ $filter ]] && continue
  # A registry of its own, as each test program gets.
  mkdir -p "$out/registry-$name"
  if ! QEL_REGISTRY_DIR="$out/registry-$name" "$program" "${args[@]}" --benchmark_out="$out/$name.json" \
    --benchmark_out_format=json >"$out/$name.log" 2>&1; then
    echo "$name failed:" >&2
    tail -20 "$out/$name.log" >&2
    failed=1
  fi
done
python3 - "$out" "$brief" <<'EOF' || failed=1
import json, pathlib, re, sys

folder, brief = pathlib.Path(sys.argv[1]), sys.argv[2] == "1"
to_seconds = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
rows, errors = [], []
for path in sorted(folder.glob("*.json")):
    try:
        runs = json.loads(path.read_text())["benchmarks"]
    except (ValueError, KeyError):
        errors.append(f"{path.stem}: no results")
        continue
    for b in runs:
        if b.get("run_type") == "aggregate":
            continue
        name = f"{path.stem} {b['name']}"
        if b.get("error_occurred"):
            errors.append(f"{name}: {b.get('error_message', 'error')}")
            continue
        unit = b.get("time_unit", "ns")
        measured = f"{b['real_time']:.4g} {unit}"
        goal, ratio = "-", "-"
        m = re.match(r"goal: (\S+) < ([0-9.]+) ?(\w*)", b.get("label", ""))
        if m:
            what, limit, goal_unit = m.group(1), float(m.group(2)), m.group(3)
            goal = f"{what} < {m.group(2)} {goal_unit}".rstrip()
            if what == "time":
                value = b["real_time"] * to_seconds[unit] / to_seconds[goal_unit or unit]
                measured = f"{value:.4g} {goal_unit or unit}"
            elif what in b:
                value = b[what]
                measured = f"{what} {value:.4g}"
            else:
                errors.append(f"{name}: no counter {what} for its goal")
                continue
            ratio = f"{value / limit:.2f}"
        rows.append((name, measured, goal, ratio))
if rows:
    header = ("benchmark", "measured", "goal", "ratio")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
    line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
    print(line(header) + ("   (brief runs: figures are not measurements)" if brief else ""))
    for r in rows:
        print(line(r))
for e in errors:
    print("error:", e, file=sys.stderr)
sys.exit(1 if errors else 0)
EOF
exit $failed
