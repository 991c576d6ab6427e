'use strict';
// The two backends side by side in one process: the same bytes out for the
// same input (raw blocks at every level, framed streams from Compressor and
// from compressStream), and each reads what the other wrote.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { corpusFiles, pseudoRandomBytes } = require('./support/cases');
const { textLike, crc32c } = require('./support/framing');
const { backend } = require('./support/backend');

const built = fs.existsSync(path.join(__dirname, '..', '..', 'lib', 'wasm', 'snapframe.wasm'));
// Both backends are loaded here whatever the run; once is enough.
const skip = (!built && 'the WebAssembly module is not built') ||
  (backend !== 'native' && 'runs with the native backend run');
const native = skip ? undefined : require('../../lib/addon.js').loadNative();
const wasm = skip ? undefined : require('../../wasm.js');
const { split } = require('./support/web_streams');

const LEVELS = ['fast', 'better', 'best'];
const EDGES = [0, 1, 15, 16, 17, 4095, 65535, 65536, 65537, 131071, 131072, 131073, 200000];

// Runs, random bytes and text at each size around the block edges, and
// the corpus.
function inputs() {
  const rows = [];
  for (const n of EDGES) {
    rows.push([`${n} zeros`, Buffer.alloc(n)]);
    rows.push([`${n} of a short period`, Buffer.alloc(n, 'abcdefg')]);
    rows.push([`${n} random`, pseudoRandomBytes(n, n + 1)]);
    rows.push([`${n} text`, textLike(n, n + 2)]);
  }
  rows.push(['random then zeros', Buffer.concat([pseudoRandomBytes(70000, 5), Buffer.alloc(70000)])]);
  return [...rows, ...corpusFiles()];
}

async function framedBy(m, pieces, level) {
  const c = new m.Compressor({ level });
  const out = pieces.map((piece) => c.update(piece));
  out.push(await c.finish());
  return Buffer.concat(out);
}

async function unframedBy(m, framed) {
  const d = new m.Decompressor();
  const head = d.update(framed);
  return Buffer.concat([head, await d.finish()]);
}

const sourceOf = (chunks) => new ReadableStream({
  pull(controller) {
    if (chunks.length > 0) controller.enqueue(chunks.shift());
    else controller.close();
  },
});

async function collect(stream) {
  const chunks = [];
  for await (const chunk of stream) chunks.push(Buffer.from(chunk));
  return Buffer.concat(chunks);
}

test('raw blocks: the same bytes at every level, and each reads the other', { skip }, () => {
  for (const [name, data] of inputs()) {
    for (const level of LEVELS) {
      const block = native.compressSync(data, { level });
      assert.ok(wasm.compressSync(data, { level }).equals(block), `${name}, ${level}`);
      assert.ok(wasm.uncompressSync(block).equals(data), `${name}, ${level}: wasm reads native`);
      assert.ok(native.uncompressSync(wasm.compressSync(data, { level })).equals(data), `${name}, ${level}: native reads wasm`);
    }
  }
});

test('framed streams: Compressor output equal in any split, and each Decompressor reads the other', { skip }, async () => {
  for (const [name, data] of inputs()) {
    for (const [level, step] of [['fast', 65536], ['fast', 7000], ['better', 100000], ['best', 65537]]) {
      const pieces = split(data, step);
      const framed = await framedBy(native, pieces, level);
      assert.ok((await framedBy(wasm, pieces, level)).equals(framed), `${name}, ${level}, step ${step}`);
      assert.ok((await unframedBy(wasm, framed)).equals(data), `${name}: wasm reads native`);
      assert.ok((await unframedBy(native, await framedBy(wasm, pieces, level))).equals(data), `${name}: native reads wasm`);
    }
  }
});

test('stream transforms: the same concatenated output, and each uncompressStream reads the other', { skip }, async () => {
  for (const [name, data] of inputs()) {
    const pieces = split(data, 40000);
    const framed = await collect(native.compressStream(sourceOf([...pieces])));
    assert.ok((await collect(wasm.compressStream(sourceOf([...pieces])))).equals(framed), name);
    assert.ok((await collect(wasm.uncompressStream(sourceOf(split(framed, 3000))))).equals(data), `${name}: wasm reads native`);
    assert.ok((await collect(native.uncompressStream(sourceOf([framed])))).equals(data), `${name}: native reads wasm`);
  }
});

test('corrupt input fails alike: the same code and text from both', { skip }, async () => {
  const framed = await framedBy(native, [textLike(150000, 9)], 'fast');
  const broken = [];
  for (const at of [0, 3, 9, 14, 20, 5000, framed.length - 1]) {
    const copy = Buffer.from(framed);
    copy[at] ^= 0x41;
    broken.push(copy);
  }
  broken.push(framed.subarray(0, framed.length - 3));
  const outcome = async (fn) => {
    try {
      return { value: await fn() };
    } catch (error) {
      return { code: error.code, message: error.message };
    }
  };
  for (const input of broken) {
    const nativeOutcome = await outcome(() => unframedBy(native, input));
    assert.deepEqual(await outcome(() => unframedBy(wasm, input)), nativeOutcome);
    const raw = input.subarray(18);
    assert.deepEqual(await outcome(() => wasm.uncompressSync(raw)), await outcome(() => native.uncompressSync(raw)));
  }
});

test('the module\'s own exports: CRC-32C and the UTF-8 check', { skip }, () => {
  const { bindCodec, CodecFailure } = require('../../lib/wasm/wasm_codec.js');
  const wasmFile = path.join(__dirname, '..', '..', 'lib', 'wasm', 'snapframe.wasm');
  const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(wasmFile)), {});
  const codec = bindCodec(instance, { utf8Length: (text) => Buffer.byteLength(text) });
  assert.equal(codec.crc32c(Buffer.from('123456789')), 0xe3069283);
  assert.equal(codec.crc32c(textLike(100000)), crc32c(textLike(100000)));
  const [at, n] = codec.place(Buffer.from([0x61, 0xed, 0xa0, 0x80]));
  assert.throws(() => codec.checkUtf8(codec.bytes().subarray(at, at + n)),
    (error) => error instanceof CodecFailure && error.message === 'invalid utf-8 sequence of 1 bytes from index 1');
  codec.release(at);
});
