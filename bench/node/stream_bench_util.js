'use strict';
// Shared by the Compressor and Decompressor benchmarks: the corpus, and a
// timer that compares variants of one job over the whole corpus. Rounds of
// the variants alternate, so drift in the machine's load hits all alike;
// each variant keeps its best round.

const fs = require('node:fs');
const path = require('node:path');

function loadCorpus(dir) {
  const candidates = [dir, path.join(__dirname, '../../../shared/corpus'), '/work/shared/corpus'];
  const found = candidates.find((d) => d && fs.existsSync(d));
  if (!found) throw new Error('benchmark corpus not found');
  return fs
    .readdirSync(found)
    .sort()
    .map((name) => ({ name, data: fs.readFileSync(path.join(found, name)) }));
}

// Seconds for one pass of `fn` over every item (sync or async `fn`),
// repeated until about `seconds` have passed; the mean pass of that round.
async function timePass(items, fn, seconds) {
  let passes = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  do {
    for (const item of items) await fn(item);
    passes++;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  } while (elapsed < seconds);
  return elapsed / passes;
}

// variants: { label: fn(item) }, the first being the baseline. Prints the
// baseline's throughput and each other variant's throughput as a ratio.
async function compare(title, items, bytes, variants, { rounds = 15, seconds = 0.1 } = {}) {
  const labels = Object.keys(variants);
  const best = Object.fromEntries(labels.map((l) => [l, Infinity]));
  for (let r = 0; r < rounds; r++) {
    for (const l of labels) best[l] = Math.min(best[l], await timePass(items, variants[l], seconds));
  }
  const [baseline, ...others] = labels;
  console.log(`${title}: ${baseline} ${(bytes / best[baseline] / 1e6).toFixed(0)} MB/s`);
  for (const l of others) {
    console.log(`  ${l.padEnd(36)} ${(best[baseline] / best[l]).toFixed(2)}x  (${(bytes / best[l] / 1e6).toFixed(0)} MB/s)`);
  }
  return Object.fromEntries(others.map((l) => [l, best[baseline] / best[l]]));
}

module.exports = { loadCorpus, compare };
