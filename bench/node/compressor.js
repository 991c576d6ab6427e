'use strict';
// Compressor throughput (update in 64 KiB or 1 KiB pieces, then finish) as a
// ratio of compressSync's over the same bytes, in the same run: once with
// one instance per corpus file, so each file pays for an instance and the
// pool round trip of finish, and once over the whole corpus as one stream,
// where the framing path itself shows.
//   node bench/node/compressor.js [corpus_dir]
// Target: 64 KiB pieces >= 0.9x compressSync.

const { Compressor, compressSync } = require('../..');
const { corpus, best, mbps, ratio } = require('./timing');

function inPieces(data, piece) {
  const c = new Compressor();
  for (let at = 0; at < data.length; at += piece) c.update(data.subarray(at, at + piece));
  return c.finish();
}

async function compare(label, inputs) {
  const bytes = inputs.reduce((n, d) => n + d.length, 0);
  const each = (fn) => async () => { for (const data of inputs) await fn(data); };
  const t = await best({
    compressSync: each((data) => compressSync(data)),
    pieces64k: each((data) => inPieces(data, 65536)),
    pieces1k: each((data) => inPieces(data, 1024)),
  }, { rounds: 12, seconds: 0.1 });
  console.log(`${label}: compressSync ${mbps(bytes, t.compressSync)}`);
  console.log(`  Compressor, 64 KiB updates  ${ratio(t.compressSync, t.pieces64k)}  (${mbps(bytes, t.pieces64k)})`);
  console.log(`  Compressor, 1 KiB updates   ${ratio(t.compressSync, t.pieces1k)}  (${mbps(bytes, t.pieces1k)})`);
}

async function main() {
  const files = corpus(process.argv[2]).map((f) => f.data);
  await compare('one Compressor per corpus file', files);
  await compare('the corpus as one stream', [Buffer.concat(files)]);
}

main();
