'use strict';
// Prints, as JSON, which native module the package loaded and a digest of
// everything it writes for a fixed set of inputs: raw blocks (sync and
// async), framed streams from Compressor, compressStream and
// createCompressStream. Run on two platforms, the digests must be equal;
// each output is also decoded back, so a platform that writes the same bytes
// but reads them wrongly fails here too.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const { pseudoRandomBytes } = require('../js/support/cases');
const { textLike } = require('../js/support/framing');

const root = path.join(__dirname, '..', '..');
const snapframe = require(root);
const { nativePath } = require(path.join(root, 'lib', 'addon.js'));

// Lengths around the block, chunk and lane sizes the codec cares about.
const INPUTS = {
  empty: Buffer.alloc(0),
  one: Buffer.from('x'),
  text: textLike(3 << 20, 7),
  random: pseudoRandomBytes(300_001, 11),
  zeros: Buffer.alloc(200_000),
  mixed: Buffer.concat([textLike(70_000, 3), pseudoRandomBytes(65_537, 5), Buffer.alloc(9_000, 0x61)]),
};
const PIECE = 50_000;  // the piece size fed to the incremental calls

function pieces(data) {
  const out = [];
  for (let at = 0; at < data.length; at += PIECE) out.push(data.subarray(at, at + PIECE));
  return out;
}

async function collect(stream) {
  const parts = [];
  for await (const part of stream) parts.push(part);
  return Buffer.concat(parts);
}

async function framedWithCompressor(data) {
  const c = new snapframe.Compressor();
  const parts = pieces(data).map((piece) => c.update(piece));
  parts.push(await c.finish());
  return Buffer.concat(parts);
}

async function framedWithWebStream(data) {
  const source = new ReadableStream({
    start(controller) {
      for (const piece of pieces(data)) controller.enqueue(new Uint8Array(piece));
      controller.close();
    },
  });
  return collect(snapframe.compressStream(source));
}

async function framedWithNodeStream(data) {
  const parts = [];
  await pipeline(Readable.from(pieces(data)), snapframe.createCompressStream(),
    new Writable({ write(chunk, _, done) { parts.push(chunk); done(); } }));
  return Buffer.concat(parts);
}

async function decodeFramed(framed) {
  const d = new snapframe.Decompressor();
  const parts = [d.update(framed)];
  parts.push(await d.finish());
  return Buffer.concat(parts);
}

async function main() {
  const digests = {};
  for (const [name, data] of Object.entries(INPUTS)) {
    const raw = snapframe.compressSync(data);
    assert.deepEqual(await snapframe.compress(data), raw, `${name}: async and sync raw blocks differ`);
    assert.ok(snapframe.uncompressSync(raw).equals(data), `${name}: raw round trip`);
    assert.ok((await snapframe.uncompress(raw)).equals(data), `${name}: async raw round trip`);
    const framed = {
      compressor: await framedWithCompressor(data),
      compressStream: await framedWithWebStream(data),
      createCompressStream: await framedWithNodeStream(data),
    };
    for (const [how, bytes] of Object.entries(framed)) {
      assert.ok((await decodeFramed(bytes)).equals(data), `${name}: ${how} round trip`);
      const source = new ReadableStream({ start(c) { c.enqueue(new Uint8Array(bytes)); c.close(); } });
      assert.ok((await collect(snapframe.uncompressStream(source))).equals(data), `${name}: ${how} stream decode`);
    }
    const digest = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 16);
    digests[name] = { raw: digest(raw), ...Object.fromEntries(Object.entries(framed).map(([k, v]) => [k, digest(v)])) };
  }
  const result = {
    platform: `${process.platform}-${process.arch}`,
    module: path.relative(root, nativePath()).split(path.sep).join('/'),
    digests,
  };
  console.log(JSON.stringify(result));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
