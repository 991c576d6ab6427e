'use strict';
// compressSync and uncompressSync against the reference codec's minimal
// addon, file by file and over the corpus: speed ratios (above 1 means we
// are faster), size ratio (ours / reference), and decoding of both codecs'
// blocks by both decoders.
//   node bench/node/reference_codec.js [corpus_dir]
// The reference addon: ../shared/reference-codec/build.sh build/reference
// (or SNAPFRAME_REFERENCE_ADDON=path/ref.node). Without it this prints a
// note and exits.
// Targets: compress >= 1.0x at size <= 0.95x; decompress >= 1.25x on both.

const { compressSync, uncompressSync } = require('../..');
const { corpus, best, referenceAddon } = require('./timing');

const { file, addon: reference } = referenceAddon();
if (!reference) {
  console.log(`reference addon not found at ${file}: build it with ../shared/reference-codec/build.sh build/reference`);
  process.exit(0);
}

async function measure(data) {
  const ours = compressSync(data);
  const theirs = reference.compressSync(data);
  const t = await best({
    compress: () => compressSync(data),
    refCompress: () => reference.compressSync(data),
    decodeOurs: () => uncompressSync(ours),
    refDecodeOurs: () => reference.uncompressSync(ours),
    decodeTheirs: () => uncompressSync(theirs),
    refDecodeTheirs: () => reference.uncompressSync(theirs),
  }, { rounds: 10, seconds: 0.03 });
  return { n: data.length, ours: ours.length, theirs: theirs.length, t };
}

const x = (baseline, ours) => (baseline / ours).toFixed(2).padStart(6);

function line(name, r) {
  const { t } = r;
  console.log(`${name.padEnd(16)}${String(r.n).padStart(9)} ${x(t.refCompress, t.compress)} ` +
    `${(r.ours / r.theirs).toFixed(3).padStart(6)}   ${x(t.refDecodeOurs, t.decodeOurs)} ` +
    `${x(t.refDecodeTheirs, t.decodeTheirs)}`);
}

async function main() {
  const files = corpus(process.argv[2]);
  console.log('# against the reference codec, through Node');
  console.log(`${'file'.padEnd(16)}${'bytes'.padStart(9)} ${'comp x'.padStart(6)} ${'size'.padStart(6)}   ` +
    `${'dec ours'.padStart(6)} ${'dec ref'.padStart(6)}`);
  const total = { n: 0, ours: 0, theirs: 0, t: {} };
  for (const f of files) {
    const r = await measure(f.data);
    line(f.name, r);
    total.n += r.n;
    total.ours += r.ours;
    total.theirs += r.theirs;
    for (const [k, v] of Object.entries(r.t)) total.t[k] = (total.t[k] || 0) + v;
  }
  line('TOTAL', total);
  console.log('(x = our speed / reference speed; size = our bytes / reference bytes; ' +
    'dec ours / dec ref: decoding our blocks / the reference\'s blocks)');
}

main();
