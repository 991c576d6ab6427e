'use strict';
// Decompressor throughput (the framed stream given in 64 KiB updates, then
// finish) as a ratio of uncompressSync's over the raw block of the same
// bytes, in the same run: once with one instance per corpus file, so each
// file pays for starting a worker thread and the pool round trip of finish,
// once over the whole corpus as one stream, and once over a stream long
// enough (the corpus 12 times) in 1 MiB updates that update waits for the
// worker while input is queued.
//   node bench/node/decompressor.js [corpus_dir]
// Target: >= 0.8x uncompressSync.

const { Compressor, Decompressor, compressSync, uncompressSync } = require('../..');
const { corpus, best, mbps, ratio } = require('./timing');

async function frame(data) {
  const c = new Compressor();
  return Buffer.concat([c.update(data), await c.finish()]);
}

async function unframe(stream, piece) {
  const d = new Decompressor();
  const out = [];
  for (let at = 0; at < stream.length; at += piece) out.push(d.update(stream.subarray(at, at + piece)));
  out.push(await d.finish());
  return out;
}

async function compare(label, inputs, piece = 65536) {
  const bytes = inputs.reduce((n, d) => n + d.length, 0);
  const items = [];
  for (const data of inputs) {
    const item = { raw: compressSync(data), stream: await frame(data) };
    if (!Buffer.concat(await unframe(item.stream, piece)).equals(data)) throw new Error('round trip differs');
    items.push(item);
  }
  const t = await best({
    uncompressSync: () => { for (const { raw } of items) uncompressSync(raw); },
    pieces: async () => { for (const { stream } of items) await unframe(stream, piece); },
  }, { rounds: 12, seconds: 0.1 });
  console.log(`${label}: uncompressSync ${mbps(bytes, t.uncompressSync)}`);
  console.log(`  Decompressor, ${piece >> 10} KiB updates  ${ratio(t.uncompressSync, t.pieces)}  (${mbps(bytes, t.pieces)})`);
}

async function main() {
  const files = corpus(process.argv[2]).map((f) => f.data);
  await compare('one Decompressor per corpus file', files);
  await compare('the corpus as one stream', [Buffer.concat(files)]);
  await compare('the corpus 12 times as one stream', [Buffer.concat(Array(12).fill(files).flat())], 1 << 20);
}

main();
