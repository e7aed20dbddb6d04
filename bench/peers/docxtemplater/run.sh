#!/bin/sh
# Side-by-side: docxtemplater fills the template bench_docx writes, with the same values.
# Usage: bench/peers/docxtemplater/run.sh BUILD_DIR/bench/bench_docx [N]
# The npm packages go into a temporary folder that is removed afterwards (never committed);
# install scripts are not run.
set -eu
BENCH=${1:?path to the bench_docx program}
N=${2:-50}
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velmora-docxtemplater.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

"$BENCH" --write-fixture="$WORK/fixture"
(cd "$WORK" && npm init -y >/dev/null && \
  npm install --silent --no-audit --no-fund --ignore-scripts docxtemplater@3 pizzip@3 >/dev/null)
echo "docxtemplater $(node -p "require('$WORK/node_modules/docxtemplater/package.json').version"), node $(node --version)"
NODE_PATH="$WORK/node_modules" node "$HERE/fill.js" "$WORK/fixture/template.docx" \
  "$WORK/fixture/values.json" "$N"
