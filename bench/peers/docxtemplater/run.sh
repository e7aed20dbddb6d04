#!/bin/sh
# Side-by-side: docxtemplater fills the template bench_docx writes, with the same values,
# in turns with our engine in the same run, so both see the same load.
# Usage: bench/peers/docxtemplater/run.sh BUILD_DIR/bench/bench_docx [N] [ROUNDS]
# Each round times N fills of each engine (medians after a warm-up) and prints the ratio
# ours / peer. The npm packages go into a temporary folder that is removed afterwards
# (never committed); install scripts are not run.
set -eu
BENCH=${1:?path to the bench_docx program}
N=${2:-50}
ROUNDS=${3:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velmora-docxtemplater.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

"$BENCH" --write-fixture="$WORK/fixture"
(cd "$WORK" && npm init -y >/dev/null && \
  npm install --silent --no-audit --no-fund --ignore-scripts docxtemplater@3 pizzip@3 >/dev/null)
echo "docxtemplater $(node -p "require('$WORK/node_modules/docxtemplater/package.json').version"), node $(node --version)"
echo "load: $(uptime)"
i=1
while [ "$i" -le "$ROUNDS" ]; do
  OURS=$("$BENCH" --time-fills="$N")
  PEER=$(NODE_PATH="$WORK/node_modules" node "$HERE/fill.js" "$WORK/fixture/template.docx" \
    "$WORK/fixture/values.json" "$N")
  echo "$OURS"
  echo "$PEER"
  node -e '
    const a = JSON.parse(process.argv[1]), b = JSON.parse(process.argv[2]);
    console.log("round " + process.argv[3] + ": ratio wall " +
      (a.median_wall_ms / b.median_wall_ms).toFixed(3) + ", cpu " +
      (a.median_cpu_ms / b.median_cpu_ms).toFixed(3));' "$OURS" "$PEER" "$i"
  i=$((i + 1))
done
echo "load: $(uptime)"
