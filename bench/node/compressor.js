'use strict';
// Compressor throughput (update in 64 KiB or 1 KiB pieces, then finish) as a
// ratio of compressSync's over the same bytes, measured in the same run:
// once with one instance per corpus file, so each file pays for an instance
// and the pool round trip of finish, and once over the whole corpus as one
// stream, where the framing path itself shows.
//   node bench/node/compressor.js [corpus_dir]

const { Compressor, compressSync } = require('../..');
const { loadCorpus, compare } = require('./stream_bench_util');

function inPieces(piece) {
  return (data) => {
    const c = new Compressor();
    for (let at = 0; at < data.length; at += piece) c.update(data.subarray(at, at + piece));
    return c.finish();
  };
}

async function main() {
  const files = loadCorpus(process.argv[2]).map((f) => f.data);
  const bytes = files.reduce((n, f) => n + f.length, 0);
  const variants = {
    compressSync: (data) => compressSync(data),
    'Compressor, 64 KiB updates + finish': inPieces(65536),
    'Compressor, 1 KiB updates + finish': inPieces(1024),
  };
  await compare('Compressor, one instance per corpus file', files, bytes, variants);
  await compare('Compressor, the corpus as one stream', [Buffer.concat(files)], bytes, variants);
}

main();
