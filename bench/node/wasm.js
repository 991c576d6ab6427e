'use strict';
// The WebAssembly backend against the native module, in one run: one-shot
// throughput over the corpus each way and at each level, framed
// compression through Compressor, and where the time goes (the codec
// itself, or copying in and out of the module's memory).
//   node bench/node/wasm.js [corpus_dir]
// Target: compressSync and uncompressSync >= 0.5x native on the corpus.

const fs = require('node:fs');
const path = require('node:path');

if (!fs.existsSync(path.join(__dirname, '..', '..', 'lib', 'wasm', 'snapframe.wasm'))) {
  console.log('skipped: the WebAssembly backend is not built (node scripts/build_wasm.js)');
  process.exit(0);
}
const native = require('../../lib/addon.js').loadNative();
const wasm = require('../../wasm.js');
const { corpus, best, mbps, ratio } = require('./timing');

const files = corpus(process.argv[2]);
const bytes = files.reduce((n, f) => n + f.data.length, 0);
const over = (fn) => () => { for (const { data } of files) fn(data); };

async function oneShot() {
  console.log(`corpus ${files.length} files, ${bytes} bytes; WebAssembly vs native, same run`);
  for (const level of ['fast', 'better', 'best']) {
    const options = { level };
    const blocks = files.map(({ data }) => native.compressSync(data, options));
    let at = 0;
    const next = () => blocks[at++ % blocks.length];
    const t = await best({
      nativeCompress: over((d) => native.compressSync(d, options)),
      wasmCompress: over((d) => wasm.compressSync(d, options)),
      nativeUncompress: () => { for (let i = 0; i < blocks.length; i++) native.uncompressSync(next()); },
      wasmUncompress: () => { for (let i = 0; i < blocks.length; i++) wasm.uncompressSync(next()); },
    }, { rounds: level === 'fast' ? 10 : 4, seconds: 0.1 });
    console.log(`  ${level.padEnd(6)} compressSync    ${ratio(t.nativeCompress, t.wasmCompress)} native  ` +
      `(${mbps(bytes, t.wasmCompress)} vs ${mbps(bytes, t.nativeCompress)})`);
    console.log(`  ${level.padEnd(6)} uncompressSync  ${ratio(t.nativeUncompress, t.wasmUncompress)} native  ` +
      `(${mbps(bytes, t.wasmUncompress)} vs ${mbps(bytes, t.nativeUncompress)})`);
  }
}

async function framed() {
  const frame = (m) => over((d) => { const c = new m.Compressor(); c.update(d); return c.finish(); });
  const streams = files.map(({ data }) => { const c = new native.Compressor(); return Buffer.concat([c.update(data), c.flush()]); });
  const unframe = (m) => () => Promise.all(streams.map((s) => { const d = new m.Decompressor(); d.update(s); return d.finish(); }));
  const t = await best({ native: frame(native), wasm: frame(wasm), nativeD: unframe(native), wasmD: unframe(wasm) },
    { rounds: 6, seconds: 0.1 });
  console.log(`  Compressor      ${ratio(t.native, t.wasm)} native  (${mbps(bytes, t.wasm)} vs ${mbps(bytes, t.native)})`);
  console.log(`  Decompressor    ${ratio(t.nativeD, t.wasmD)} native  (${mbps(bytes, t.wasmD)} vs ${mbps(bytes, t.nativeD)})`);
}

// The share of a wasm call spent copying: the same bytes copied in and out
// of the module's memory without running the codec.
async function whereTheTimeGoes() {
  const blocks = files.map(({ data }) => wasm.compressSync(data));
  const copy = (d) => { const out = Buffer.allocUnsafeSlow(d.length); out.set(d); return out; };
  const t = await best({
    compress: over((d) => wasm.compressSync(d)),
    uncompress: () => { for (const b of blocks) wasm.uncompressSync(b); },
    copyIn: over(copy),
  }, { rounds: 6, seconds: 0.1 });
  const packed = blocks.reduce((n, b) => n + b.length, 0);
  // Compressing copies the input in and the (smaller) output out;
  // decompressing the reverse, so each side costs about one input's copy
  // plus one output's.
  const copies = (inBytes, outBytes) => t.copyIn * (inBytes + outBytes) / bytes;
  const share = (total, part) => `${(part / total * 100).toFixed(0)}%`;
  console.log(`  copying in and out: ${share(t.compress, copies(bytes, packed))} of compressSync, ` +
    `${share(t.uncompress, copies(packed, bytes))} of uncompressSync`);
}

(async () => {
  await oneShot();
  await framed();
  await whereTheTimeGoes();
})();
