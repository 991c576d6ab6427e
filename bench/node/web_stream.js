'use strict';
// compressStream / uncompressStream throughput on 64 MiB (the corpus
// repeated) fed in 64 KiB chunks, as ratios of Compressor / Decompressor
// over the same chunks and of Node's own deflate-raw web streams, in the
// same run. Then the peak RSS of 1 GiB streamed through compressStream
// piped into uncompressStream, in a fresh process.
//   node bench/node/web_stream.js [corpus_dir]
// Then the thread scaling: 256 MiB of the machine's own files (a tar of
// /usr) in 1 MiB chunks through both transforms with threads 1, 2, 4, 8.
// Targets: >= 0.8x the classes, >= 10x deflate-raw, each direction, with
// the default settings; threads 4 >= 3.2x threads 1 both ways; 1 GiB round
// trip under 100 MiB above the start.

const { execFileSync } = require('node:child_process');
const { compressStream, uncompressStream, Compressor, Decompressor } = require('../..');
const fs = require('node:fs');
const os = require('node:os');
const { corpus, best, mbps, ratio } = require('./timing');
const { machineFile } = require('./machine_files');

const CHUNK = 65536;

function pieces(data) {
  const out = [];
  for (let at = 0; at < data.length; at += CHUNK) out.push(data.subarray(at, at + CHUNK));
  return out;
}

function sourceOf(chunks) {
  let next = 0;
  return new ReadableStream({
    pull(c) {
      if (next < chunks.length) c.enqueue(chunks[next++]);
      else c.close();
    },
  });
}

// Bytes that come out; the chunks are dropped as they arrive.
async function drain(stream) {
  let bytes = 0;
  const reader = stream.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return bytes;
    bytes += value.length;
  }
}

async function viaCompressor(chunks) {
  const c = new Compressor();
  let bytes = 0;
  for (const piece of chunks) bytes += c.update(piece).length;
  return bytes + (await c.finish()).length;
}

async function viaDecompressor(chunks) {
  const d = new Decompressor();
  let bytes = 0;
  for (const piece of chunks) bytes += d.update(piece).length;
  return bytes + (await d.finish()).length;
}

// Node's deflate-raw web streams take Uint8Array chunks from any source; they
// get a copy of each chunk (they transfer nothing).
const viaWeb = (Transform, format) => (chunks) => drain(sourceOf(chunks.map((c) => Uint8Array.from(c))).pipeThrough(new Transform(format)));

async function compareOn(data) {
  const plain = pieces(data);
  const c0 = new Compressor();
  const parts = plain.map((p) => c0.update(p));
  parts.push(await c0.finish());
  const framed = Buffer.concat(parts);
  const framedPieces = pieces(framed);
  const deflated = Buffer.from(await new Response(sourceOf(plain).pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer());
  const deflatedPieces = pieces(deflated);

  const c = await best({
    compressor: () => viaCompressor(plain),
    compressStream: () => drain(compressStream(sourceOf(plain))),
  }, { rounds: 10, seconds: 0.3 });
  const d = await best({
    decompressor: () => viaDecompressor(framedPieces),
    uncompressStream: () => drain(uncompressStream(sourceOf(framedPieces))),
  }, { rounds: 10, seconds: 0.3 });
  const w = await best({
    deflate: viaWeb(CompressionStream, 'deflate-raw').bind(null, plain),
    inflate: viaWeb(DecompressionStream, 'deflate-raw').bind(null, deflatedPieces),
  }, { rounds: 2, seconds: 0.5 });

  const n = data.length;
  console.log(`64 MiB in 64 KiB chunks`);
  console.log(`  compressStream    ${mbps(n, c.compressStream)}  ${ratio(c.compressor, c.compressStream)} Compressor (${mbps(n, c.compressor)}), ${ratio(w.deflate, c.compressStream)} CompressionStream deflate-raw (${mbps(n, w.deflate)})`);
  console.log(`  uncompressStream  ${mbps(n, d.uncompressStream)}  ${ratio(d.decompressor, d.uncompressStream)} Decompressor (${mbps(n, d.decompressor)}), ${ratio(w.inflate, d.uncompressStream)} DecompressionStream deflate-raw (${mbps(n, w.inflate)})`);
}

// In a fresh process: peak RSS above the start while 1 GiB goes through
// compressStream piped into uncompressStream.
const rssChild = `
  const { compressStream, uncompressStream } = require(${JSON.stringify(require.resolve('../..'))});
  const fs = require('node:fs');
  const peakKb = () => Number(/VmHWM:\\s+(\\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
  const rssKb = () => Number(/VmRSS:\\s+(\\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
  const pattern = Buffer.alloc(65536);
  for (let i = 0; i < pattern.length; i++) pattern[i] = (i * 2654435761 >>> 24) & (i & 64 ? 0xff : 0x0f);
  let left = 16384;  // 1 GiB in 64 KiB chunks
  const source = new ReadableStream({ pull(c) { if (left-- > 0) c.enqueue(Buffer.from(pattern)); else c.close(); } });
  (async () => {
    const start = rssKb();
    let bytes = 0;
    const reader = uncompressStream(compressStream(source)).getReader();
    for (;;) { const { done, value } = await reader.read(); if (done) break; bytes += value.length; }
    console.log(JSON.stringify({ bytes, startMiB: start / 1024, peakMiB: peakKb() / 1024 }));
  })();
`;

async function threadScaling() {
  const data = fs.readFileSync(machineFile(256 << 20));
  const step = 1 << 20;
  const plain = [];
  for (let at = 0; at < data.length; at += step) plain.push(data.subarray(at, at + step));
  const c = new Compressor();
  const framed = Buffer.concat([...plain.map((p) => c.update(p)), await c.finish()]);
  const framedPieces = [];
  for (let at = 0; at < framed.length; at += step) framedPieces.push(framed.subarray(at, at + step));
  const variants = {};
  for (const threads of [1, 2, 4, 8]) {
    variants[`c${threads}`] = () => drain(compressStream(sourceOf(plain), { threads }));
    variants[`d${threads}`] = () => drain(uncompressStream(sourceOf(framedPieces), { threads }));
  }
  const t = await best(variants, { rounds: 3, seconds: 0.5 });
  console.log(`256 MiB of /usr (tar) in 1 MiB chunks, ${os.availableParallelism()} processors, load average ${os.loadavg()[0].toFixed(1)}`);
  for (const threads of [1, 2, 4, 8]) {
    console.log(`  threads ${threads}: compressStream ${mbps(data.length, t[`c${threads}`])} (${ratio(t.c1, t[`c${threads}`])} one thread), ` +
      `uncompressStream ${mbps(data.length, t[`d${threads}`])} (${ratio(t.d1, t[`d${threads}`])})`);
  }
}

async function main() {
  const files = corpus(process.argv[2]).map((f) => f.data);
  const all = Buffer.concat(files);
  const data = Buffer.alloc(64 << 20);
  for (let at = 0; at < data.length; at += all.length) all.copy(data, at, 0, Math.min(all.length, data.length - at));
  await compareOn(data);
  await threadScaling();
  const out = JSON.parse(execFileSync(process.execPath, ['-e', rssChild], { encoding: 'utf8' }));
  console.log(`1 GiB through compressStream | uncompressStream: ${(out.bytes / 2 ** 30).toFixed(2)} GiB out, peak RSS ${(out.peakMiB - out.startMiB).toFixed(0)} MiB above the start (${out.startMiB.toFixed(0)} MiB)`);
}

main();
