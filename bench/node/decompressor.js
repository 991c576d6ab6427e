'use strict';
// Decompressor throughput (the framed stream given in 64 KiB updates, then
// finish) as a ratio of uncompressSync's over the raw block of the same
// bytes, in the same run: once with one instance per corpus file, so each
// file pays for starting a worker thread and the pool round trip of finish,
// and once over the whole corpus as one stream.
//   node bench/node/decompressor.js [corpus_dir]
// Target: >= 0.8x uncompressSync.

const { Compressor, Decompressor, compressSync, uncompressSync } = require('../..');
const { corpus, best, mbps, ratio } = require('./timing');

async function frame(data) {
  const c = new Compressor();
  return Buffer.concat([c.update(data), await c.finish()]);
}

async function unframe(stream) {
  const d = new Decompressor();
  const out = [];
  for (let at = 0; at < stream.length; at += 65536) out.push(d.update(stream.subarray(at, at + 65536)));
  out.push(await d.finish());
  return out;
}

async function compare(label, inputs) {
  const bytes = inputs.reduce((n, d) => n + d.length, 0);
  const items = [];
  for (const data of inputs) {
    const item = { raw: compressSync(data), stream: await frame(data) };
    if (!Buffer.concat(await unframe(item.stream)).equals(data)) throw new Error('round trip differs');
    items.push(item);
  }
  const t = await best({
    uncompressSync: () => { for (const { raw } of items) uncompressSync(raw); },
    pieces64k: async () => { for (const { stream } of items) await unframe(stream); },
  }, { rounds: 12, seconds: 0.1 });
  console.log(`${label}: uncompressSync ${mbps(bytes, t.uncompressSync)}`);
  console.log(`  Decompressor, 64 KiB updates  ${ratio(t.uncompressSync, t.pieces64k)}  (${mbps(bytes, t.pieces64k)})`);
}

async function main() {
  const files = corpus(process.argv[2]).map((f) => f.data);
  await compare('one Decompressor per corpus file', files);
  await compare('the corpus as one stream', [Buffer.concat(files)]);
}

main();
