'use strict';
// The README's performance chart: one-shot throughput over the corpus of
// compressSync/uncompressSync, the reference codec's minimal addon (when
// built) and zlib's raw deflate at level 1, measured in this run and drawn
// as bench/chart.svg. Each figure is the best of alternating rounds.
//   node bench/node/chart.js [corpus_dir]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { corpus } = require('./timing');
const { oneShotTimes } = require('./oneshot_util');
const { barChart } = require('./svg_bars');

const OUT = path.join(__dirname, '..', 'chart.svg');

async function measure(files) {
  const { t, bytes, reference } = await oneShotTimes(files);
  const mbps = (name) => bytes / t[name] / 1e6;
  const rows = (ours, theirs, zlib) => [
    ['snapframe', mbps(ours)],
    ...(reference ? [['libsnappy 1.2.2 (reference addon)', mbps(theirs)]] : []),
    ['zlib, level 1 (node:zlib)', mbps(zlib)],
  ];
  return {
    compress: rows('compressSync', 'refCompress', 'deflateRawSync'),
    decompress: rows('uncompressSync', 'refUncompress', 'inflateRawSync'),
    bytes,
    files: files.length,
  };
}

function svg({ compress, decompress, bytes, files }) {
  const colours = { snapframe: '#2f7ed8', libsnappy: '#8bbc21', zlib: '#910000' };
  const cpu = (os.cpus()[0] || { model: 'unknown CPU' }).model.trim();
  return barChart({
    title: 'One-shot raw format throughput, MB/s of input (higher is better)',
    sections: [['compress', compress], ['decompress', decompress]],
    caption: `${files} corpus files, ${(bytes / 1e6).toFixed(1)} MB; Node.js ${process.versions.node}; ${cpu}`,
    colourOf: (label) => colours[label.match(/^[a-z]+/)[0]] || '#777',
  });
}

async function main() {
  const figures = await measure(corpus(process.argv[2]));
  console.log('# one-shot throughput for the chart (best round, MB/s of input)');
  for (const direction of ['compress', 'decompress']) {
    for (const [label, value] of figures[direction]) console.log(`  ${direction.padEnd(10)} ${label.padEnd(34)} ${value.toFixed(0)}`);
  }
  fs.writeFileSync(OUT, svg(figures));
  console.log(`wrote ${path.relative(process.cwd(), OUT)}`);
}

main();
