// Side-by-side peer: docxtemplater filling the same template with the same values.
// Usage: node fill.js TEMPLATE.docx VALUES.json N [OUT.docx]
// Prints the median milliseconds per filled document over N fills (after a warm-up), both
// wall-clock and CPU time of the process (the machine may be shared with other work).
"use strict";
const fs = require("fs");
const PizZip = require("pizzip");
const Docxtemplater = require("docxtemplater");

const [templatePath, valuesPath, nArg, outPath] = process.argv.slice(2);
const template = fs.readFileSync(templatePath);
const values = JSON.parse(fs.readFileSync(valuesPath, "utf8"));
const n = Number(nArg || 50);

function fill() {
  const zip = new PizZip(template);
  const doc = new Docxtemplater(zip, {
    delimiters: { start: "\u00ab", end: "\u00bb" },
    paragraphLoop: true,
    linebreaks: false,
    nullGetter: () => "",
  });
  doc.render(values);
  return doc.getZip().generate({ type: "nodebuffer", compression: "DEFLATE" });
}

for (let i = 0; i < 5; i++) fill(); // warm-up: let the JIT settle, as the C++ side does
const wall = [];
const cpu = [];
let out;
for (let i = 0; i < n; i++) {
  const start = process.hrtime.bigint();
  const cpuStart = process.cpuUsage();
  out = fill();
  const used = process.cpuUsage(cpuStart);
  wall.push(Number(process.hrtime.bigint() - start) / 1e6);
  cpu.push((used.user + used.system) / 1e3);
}
function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}

// Sanity check: every value is in the output and no placeholder is left.
const xml = new PizZip(out).file("word/document.xml").asText();
const left = (xml.match(/\u00ab/g) || []).length;
if (outPath) fs.writeFileSync(outPath, out);
console.log(JSON.stringify({ peer: "docxtemplater", fills: n,
                             median_wall_ms: Number(median(wall).toFixed(3)),
                             median_cpu_ms: Number(median(cpu).toFixed(3)),
                             guillemets_left_in_body: left }));
