'use strict';
// compressSync/uncompressSync against zlib's raw deflate at level 1, in one
// run: throughput over the corpus, and the call rate on small inputs.
//   node bench/node/oneshot_sync.js [corpus_dir]
// Targets: compress >= 4x zlib, decompress >= 2x zlib, small calls >= 10x.

const zlib = require('node:zlib');
const { compressSync, uncompressSync } = require('../..');
const { corpus, best, mbps, rate, ratio } = require('./timing');

const ZLIB = { level: 1 };

async function throughput(files) {
  const bytes = files.reduce((n, f) => n + f.data.length, 0);
  const blocks = files.map((f) => compressSync(f.data));
  const deflated = files.map((f) => zlib.deflateRawSync(f.data, ZLIB));
  const each = (fn) => () => { for (let i = 0; i < files.length; i++) fn(i); };
  const t = await best({
    compressSync: each((i) => compressSync(files[i].data)),
    deflateRawSync: each((i) => zlib.deflateRawSync(files[i].data, ZLIB)),
    uncompressSync: each((i) => uncompressSync(blocks[i])),
    inflateRawSync: each((i) => zlib.inflateRawSync(deflated[i])),
  }, { rounds: 12, seconds: 0.1 });
  const packed = blocks.reduce((n, b) => n + b.length, 0);
  const zpacked = deflated.reduce((n, b) => n + b.length, 0);
  console.log(`corpus ${files.length} files, ${bytes} bytes (snappy ${(packed / bytes * 100).toFixed(1)}%, ` +
    `zlib-1 ${(zpacked / bytes * 100).toFixed(1)}%)`);
  console.log(`  compress    ${ratio(t.deflateRawSync, t.compressSync)} zlib  ` +
    `(${mbps(bytes, t.compressSync)} vs ${mbps(bytes, t.deflateRawSync)})`);
  console.log(`  decompress  ${ratio(t.inflateRawSync, t.uncompressSync)} zlib  ` +
    `(${mbps(bytes, t.uncompressSync)} vs ${mbps(bytes, t.inflateRawSync)})`);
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
  await throughput(files);
  console.log('compressSync call rate');
  const json = JSON.stringify({ id: 4711, user: 'ada', tags: ['x', 'y'], ok: true, n: 13.5 });
  await callRate(`${json.length}-byte JSON string`, json);
  const text = files.find((f) => f.name === 'html') || files[0];
  await callRate('1 KiB of html', text.data.subarray(0, 1024));
}

main();
