#!/bin/sh
# Side-by-side run: our workbook export and import against openpyxl (write-only and
# read-only) and SheetJS, on the same 100 000 × 44 rows and the same file.
#   bench/peers/xlsx/run.sh [build-dir] [repetitions]
# SheetJS is installed with npm into a temporary folder that is removed afterwards.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build}
reps=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/bench_xlsx" --dump "$work" >/dev/null
export VELMORA_BENCH_XLSX="$work/ours.xlsx"
ls -l "$work/ours.xlsx" "$work/rows.tsv"

# Each of ours in its own process, so that its peak memory is its own.
for name in Export Read; do
  "$build/bench/bench_xlsx" --benchmark_filter="BM_$name/" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/ours_$name.json"
done

/usr/bin/python3 "$here/openpyxl_write.py" "$work/rows.tsv" "$work/openpyxl.xlsx" "$reps" >"$work/peer_write.json"
/usr/bin/python3 "$here/openpyxl_read.py" "$work/ours.xlsx" "$reps" >"$work/peer_read.json"
(cd "$work" && npm install --silent --no-audit --no-fund --prefix "$work/npm" xlsx >/dev/null)
NODE_PATH="$work/npm/node_modules" node --max-old-space-size=8192 "$here/sheetjs_read.js" "$work/ours.xlsx" "$reps" >"$work/peer_sheetjs.json"

/usr/bin/python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def ours(name):
    doc = json.load(open(f"{work}/ours_{name}.json"))
    agg = {b["aggregate_name"]: b for b in doc["benchmarks"] if b.get("run_type") == "aggregate"}
    return agg["median"]
export, read = ours("Export"), ours("Read")
w = json.load(open(f"{work}/peer_write.json"))
r = json.load(open(f"{work}/peer_read.json"))
s = json.load(open(f"{work}/peer_sheetjs.json"))
print(f"export ours        median {export['real_time']:.2f} s  peak {export['peak_MB']:.0f} MB "
      f"(data {export['data_MB']:.0f} MB, over data {export['over_data_MB']:.0f} MB), file {export['file_MB']:.1f} MB")
print(f"export {w['peer']:<19} median {w['median_s']:.2f} s  peak {w['peak_MB']:.0f} MB (data {w['data_MB']:.0f} MB)")
print(f"  ratio ours / openpyxl = {export['real_time'] / w['median_s']:.3f} (goal <= 0.2)")
print(f"read ours          median {read['real_time']:.2f} s  peak {read['peak_MB']:.0f} MB  rows {read['rows']:.0f}")
print(f"read {r['peer']:<21} median {r['median_s']:.2f} s  peak {r['peak_MB']:.0f} MB  rows {r['rows']}")
print(f"read {s['peer']:<21} median {s['median_s']:.2f} s  peak {s['peak_MB']:.0f} MB  rows {s['rows']}")
faster = min(r['median_s'], s['median_s'])
print(f"  ratio ours / faster peer = {read['real_time'] / faster:.3f} (goal <= 0.25)")
PY
