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

const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');

function svg({ compress, decompress, bytes, files }) {
  const width = 720;
  const labelWidth = 250;
  const barMax = width - labelWidth - 110;
  const max = Math.max(...[...compress, ...decompress].map(([, v]) => v)) || 1;
  const colours = { snapframe: '#2f7ed8', libsnappy: '#8bbc21', zlib: '#910000' };
  const colour = (label) => colours[label.match(/^[a-z]+/)[0]] || '#777';
  const lines = [];
  let y = 50;
  for (const [title, rows] of [['compress', compress], ['decompress', decompress]]) {
    lines.push(`<text x="10" y="${y}" font-weight="bold">${title}</text>`);
    y += 10;
    for (const [label, value] of rows) {
      const w = Math.max(1, Math.round((value / max) * barMax));
      lines.push(`<text x="${labelWidth - 8}" y="${y + 15}" text-anchor="end">${escape(label)}</text>`);
      lines.push(`<rect x="${labelWidth}" y="${y}" width="${w}" height="20" fill="${colour(label)}"/>`);
      lines.push(`<text x="${labelWidth + w + 6}" y="${y + 15}">${value.toFixed(0)} MB/s</text>`);
      y += 28;
    }
    y += 18;
  }
  const cpu = (os.cpus()[0] || { model: 'unknown CPU' }).model.trim();
  const caption = `${files} corpus files, ${(bytes / 1e6).toFixed(1)} MB; Node.js ${process.versions.node}; ${cpu}`;
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${y + 20}" font-family="sans-serif" font-size="13">`,
    '<rect width="100%" height="100%" fill="white"/>',
    '<text x="10" y="22" font-size="15" font-weight="bold">One-shot raw format throughput, MB/s of input (higher is better)</text>',
    ...lines,
    `<text x="10" y="${y + 4}" font-size="11" fill="#555">${escape(caption)}</text>`,
    '</svg>',
    '',
  ].join('\n');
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
