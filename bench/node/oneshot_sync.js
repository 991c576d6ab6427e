'use strict';
// compressSync/uncompressSync against zlib's raw deflate at level 1 and,
// when it is built, the reference codec's minimal addon (results copied
// out), in one run: throughput over the corpus, the same in one synchronous
// loop that never lets the event loop turn, and the call rate on small
// inputs.
//   node bench/node/oneshot_sync.js [corpus_dir]
// The reference addon: ../shared/reference-codec/build.sh build/reference
// (or SNAPFRAME_REFERENCE_ADDON=path/ref.node).
// Targets: compress >= 4x zlib and >= 1.0x reference, decompress >= 2x zlib
// and >= 1.2x reference (in both cases), small calls >= 10x zlib; peak RSS
// growth of the synchronous loop under 200 MB.

const zlib = require('node:zlib');
const { compressSync, uncompressSync } = require('../..');
const { corpus, best, mbps, rate, ratio, referenceAddon } = require('./timing');
const { oneShotTimes, ZLIB } = require('./oneshot_util');

const reference = referenceAddon().addon;

async function throughput(files) {
  const { t, bytes, blocks, deflated } = await oneShotTimes(files);
  const packed = blocks.reduce((n, b) => n + b.length, 0);
  const zpacked = deflated.reduce((n, b) => n + b.length, 0);
  console.log(`corpus ${files.length} files, ${bytes} bytes (snappy ${(packed / bytes * 100).toFixed(1)}%, ` +
    `zlib-1 ${(zpacked / bytes * 100).toFixed(1)}%)`);
  console.log(`  compress    ${ratio(t.deflateRawSync, t.compressSync)} zlib  ` +
    `(${mbps(bytes, t.compressSync)} vs ${mbps(bytes, t.deflateRawSync)})`);
  console.log(`  decompress  ${ratio(t.inflateRawSync, t.uncompressSync)} zlib  ` +
    `(${mbps(bytes, t.uncompressSync)} vs ${mbps(bytes, t.inflateRawSync)})`);
  if (reference) {
    console.log(`  compress    ${ratio(t.refCompress, t.compressSync)} reference  (${mbps(bytes, t.refCompress)})`);
    console.log(`  decompress  ${ratio(t.refUncompress, t.uncompressSync)} reference  (${mbps(bytes, t.refUncompress)})`);
  }
}

// Seconds per call of `fn` over `calls` calls in one synchronous run, and
// the peak RSS growth meanwhile: what a script that never yields sees.
function syncLoop(fn, calls) {
  const before = process.memoryUsage.rss();
  let peak = before;
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i++) {
    fn();
    if (i % 25 === 0) peak = Math.max(peak, process.memoryUsage.rss());
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9 / calls;
  return { seconds, growth: Math.max(peak, process.memoryUsage.rss()) - before };
}

// 1,000 calls on urls.10K twice (1.4 MB), with no await in between; the
// variants alternate over a few rounds, each keeping its best.
async function synchronousLoop(files) {
  const urls = files.find((f) => f.name === 'urls.10K') || files[files.length - 1];
  const input = Buffer.concat([urls.data, urls.data]);
  const block = compressSync(input);
  const variants = {
    compressSync: () => compressSync(input),
    uncompressSync: () => uncompressSync(block),
    ...(reference && {
      refCompress: () => reference.compressSync(input),
      refUncompress: () => reference.uncompressSync(block),
    }),
  };
  const t = Object.fromEntries(Object.keys(variants).map((l) => [l, { seconds: Infinity, growth: 0 }]));
  for (let round = 0; round < 2; round++) {
    for (const [label, fn] of Object.entries(variants)) {
      const r = syncLoop(fn, 1000);
      t[label] = { seconds: Math.min(t[label].seconds, r.seconds), growth: Math.max(t[label].growth, r.growth) };
      await new Promise(setImmediate);  // between loops only
    }
  }
  console.log(`synchronous loop, 1000 calls on ${input.length} bytes, no await between calls`);
  const mb = (n) => `${(n / 1e6).toFixed(0)} MB`;
  for (const [ours, ref, what] of [['compressSync', 'refCompress', 'compress'], ['uncompressSync', 'refUncompress', 'decompress']]) {
    const vsRef = reference ? `${ratio(t[ref].seconds, t[ours].seconds)} reference  ` : '';
    console.log(`  ${what.padEnd(10)}  ${vsRef}(${mbps(input.length, t[ours].seconds)}` +
      `${reference ? ` vs ${mbps(input.length, t[ref].seconds)}` : ''}), peak RSS growth ${mb(t[ours].growth)}` +
      `${reference ? ` (reference ${mb(t[ref].growth)})` : ''}`);
  }
}

async function callRate(label, input) {
  const t = await best({
    compressSync: () => compressSync(input),
    deflateRawSync: () => zlib.deflateRawSync(input, ZLIB),
  }, { rounds: 10, seconds: 0.05, batch: 200 });
  console.log(`  ${label.padEnd(22)} ${ratio(t.deflateRawSync, t.compressSync)} zlib  ` +
    `(${rate(t.compressSync)} vs ${rate(t.deflateRawSync)})`);
}

async function main() {
  const files = corpus(process.argv[2]);
  console.log('# one-shot, synchronous');
  if (!reference) console.log('(reference addon not built: ../shared/reference-codec/build.sh build/reference)');
  await throughput(files);
  await synchronousLoop(files);
  console.log('compressSync call rate');
  const json = JSON.stringify({ id: 4711, user: 'ada', tags: ['x', 'y'], ok: true, n: 13.5 });
  await callRate(`${json.length}-byte JSON string`, json);
  const text = files.find((f) => f.name === 'html') || files[0];
  await callRate('1 KiB of html', text.data.subarray(0, 1024));
}

main();
