'use strict';
// One measurement of one-shot throughput over the corpus, shared by the
// one-shot benchmark and the README's chart: compressSync/uncompressSync,
// zlib's raw deflate at level 1 and, when built, the reference codec's addon,
// alternating rounds, each keeping its best. Times are seconds per corpus.

const zlib = require('node:zlib');
const { compressSync, uncompressSync } = require('../..');
const { best, referenceAddon } = require('./timing');

const ZLIB = { level: 1 };

async function oneShotTimes(files) {
  const reference = referenceAddon().addon;
  const bytes = files.reduce((n, f) => n + f.data.length, 0);
  const blocks = files.map((f) => compressSync(f.data));
  const deflated = files.map((f) => zlib.deflateRawSync(f.data, ZLIB));
  const each = (fn) => () => { for (let i = 0; i < files.length; i++) fn(i); };
  const t = await best({
    compressSync: each((i) => compressSync(files[i].data)),
    deflateRawSync: each((i) => zlib.deflateRawSync(files[i].data, ZLIB)),
    uncompressSync: each((i) => uncompressSync(blocks[i])),
    inflateRawSync: each((i) => zlib.inflateRawSync(deflated[i])),
    ...(reference && {
      refCompress: each((i) => reference.compressSync(files[i].data)),
      refUncompress: each((i) => reference.uncompressSync(blocks[i])),
    }),
  }, { rounds: 12, seconds: 0.1 });
  return { t, bytes, blocks, deflated, reference };
}

module.exports = { oneShotTimes, ZLIB };
