'use strict';
// Timing for the one-shot benchmarks. Rounds of the variants alternate, so
// drift in the machine's load hits each alike; each keeps its best round.
// Every round ends with a turn of the event loop: finalisers of external
// Buffers run there, and a benchmark that never yields would measure a heap
// that only grows.

const fs = require('node:fs');
const path = require('node:path');
const { setImmediate: tick } = require('node:timers/promises');

function corpus(dir) {
  const candidates = [dir, path.join(__dirname, '../../../shared/corpus'), '/work/shared/corpus'];
  const found = candidates.find((d) => d && fs.existsSync(d));
  if (!found) throw new Error('benchmark corpus not found');
  return fs.readdirSync(found).sort().map((name) => ({ name, data: fs.readFileSync(path.join(found, name)) }));
}

// Seconds per call of `fn` (sync or async), over a round of about `seconds`.
async function timeRound(fn, seconds, batch) {
  let calls = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  do {
    for (let i = 0; i < batch; i++) {
      // Await only what is a promise: an await per sync call would add a
      // microtask turn to both sides and flatten small-call ratios.
      const pending = fn();
      if (pending && typeof pending.then === 'function') await pending;
    }
    calls += batch;
    await tick();
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  } while (elapsed < seconds);
  return elapsed / calls;
}

// variants: { label: fn }; returns { label: best seconds per call }.
async function best(variants, { rounds = 10, seconds = 0.05, batch = 1 } = {}) {
  const labels = Object.keys(variants);
  const result = Object.fromEntries(labels.map((l) => [l, Infinity]));
  for (let r = 0; r < rounds; r++) {
    for (const l of labels) result[l] = Math.min(result[l], await timeRound(variants[l], seconds, batch));
  }
  return result;
}

// The reference codec's minimal addon (../shared/reference-codec/build.sh
// build/reference, or SNAPFRAME_REFERENCE_ADDON=path/ref.node): its path,
// and the addon or null when it is not built.
function referenceAddon() {
  const file = process.env.SNAPFRAME_REFERENCE_ADDON ||
    path.join(__dirname, '..', '..', 'build', 'reference', 'ref.node');
  return { file, addon: fs.existsSync(file) ? require(file) : null };
}

const mbps = (bytes, seconds) => `${(bytes / seconds / 1e6).toFixed(0)} MB/s`;
const rate = (seconds) => `${(1 / seconds / 1e3).toFixed(0)}k calls/s`;
const ratio = (baseline, ours) => `${(baseline / ours).toFixed(2)}x`;

module.exports = { corpus, best, mbps, rate, ratio, referenceAddon };
