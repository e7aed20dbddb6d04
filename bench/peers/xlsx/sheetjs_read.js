// Peer: SheetJS (npm "xlsx") reading the first sheet into arrays of values.
const fs = require("fs");
const XLSX = require("xlsx");

const [path, repeatsText] = process.argv.slice(2);
const repeats = Number(repeatsText);
const times = [];
let count = 0;
for (let i = 0; i < repeats; ++i) {
  const start = process.hrtime.bigint();
  const workbook = XLSX.read(fs.readFileSync(path), { type: "buffer", dense: true });
  const sheet = workbook.Sheets[workbook.SheetNames[0]];
  const rows = XLSX.utils.sheet_to_json(sheet, { header: 1, defval: "" });
  count = rows.length;
  times.push(Number(process.hrtime.bigint() - start) / 1e9);
}
const sorted = [...times].sort((a, b) => a - b);
console.log(JSON.stringify({
  peer: "SheetJS " + XLSX.version, times_s: times, median_s: sorted[Math.floor(sorted.length / 2)],
  rows: count, peak_MB: process.resourceUsage().maxRSS / 1024,
}));
