'use strict';
// Decompressor throughput (the framed stream given in 64 KiB updates, then
// finish) as a ratio of uncompressSync's over the raw block of the same
// bytes, same run: once with one instance per corpus file, so each file pays
// for starting a worker thread and the pool round trip of finish, and once
// over the whole corpus as one stream.
//   node bench/node/decompressor.js [corpus_dir]

const { Compressor, Decompressor, compressSync, uncompressSync } = require('../..');
const { loadCorpus, compare } = require('./stream_bench_util');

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

async function main() {
  const corpus = loadCorpus(process.argv[2]);
  const prepare = async (data) => {
    const item = { raw: compressSync(data), stream: await frame(data) };
    if (!Buffer.concat(await unframe(item.stream)).equals(data)) throw new Error('round trip differs');
    return item;
  };
  const files = [];
  for (const { data } of corpus) files.push(await prepare(data));
  const whole = await prepare(Buffer.concat(corpus.map((f) => f.data)));
  const bytes = corpus.reduce((n, f) => n + f.data.length, 0);
  const variants = {
    uncompressSync: ({ raw }) => uncompressSync(raw),
    'Decompressor, 64 KiB updates + finish': ({ stream }) => unframe(stream),
  };
  await compare('Decompressor, one instance per corpus file', files, bytes, variants);
  await compare('Decompressor, the corpus as one stream', [whole], bytes, variants);
}

main();
