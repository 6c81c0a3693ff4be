// The yardstick of bench_parse: Node's JSON.parse of the same lines, on one core.
// Usage: node parse-node.mjs LINES_FILE [SECONDS]; prints {"linesPerSecond":N}.
import { readFileSync } from "node:fs";

const lines = readFileSync(process.argv[2], "utf8").split("\n").filter((line) => line.length > 0);
const seconds = Number(process.argv[3] ?? 1);

function run(budgetMs) {
  let parsed = 0;
  let sink = 0;
  const start = process.hrtime.bigint();
  const end = start + BigInt(Math.round(budgetMs * 1e6));
  let now = start;
  while (now < end) {
    // A round of lines between clock reads, so the clock costs next to nothing.
    for (let i = 0; i < 1000; i++) {
      const value = JSON.parse(lines[i % lines.length]);
      sink += value.event.index;
    }
    parsed += 1000;
    now = process.hrtime.bigint();
  }
  return { rate: parsed / (Number(now - start) / 1e9), sink };
}

run(Math.min(300, seconds * 300)); // warm up the optimising compiler
const { rate, sink } = run(seconds * 1000);
process.stdout.write(JSON.stringify({ linesPerSecond: Math.round(rate), sink }) + "\n");
