'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Compressor, Decompressor, uncompressSync } = require('../..');
const {
  maskedCrc32c,
  crc32c,
  STREAM_IDENTIFIER,
  parseChunks,
  readFramed,
  decodeStream,
  textLike,
} = require('./support/framing');
const { pseudoRandomBytes: randomBytes, corpusFiles, wrongDataValues, WRONG_DATA_TYPE } = require('./support/cases');

const layoutOf = (buf) => readFramed(buf, uncompressSync).layout;

test('the test reader checks CRC-32C against the standard check value', () => {
  assert.equal(crc32c(Buffer.from('123456789')), 0xe3069283);
});

test('a fresh instance finishes to an empty Buffer, also after empty updates', async () => {
  const c = new Compressor();
  for (const empty of ['', new Uint8Array(0), Buffer.alloc(0)]) {
    const out = c.update(empty);
    assert.ok(Buffer.isBuffer(out));
    assert.equal(out.length, 0);
  }
  const rest = await c.finish();
  assert.ok(Buffer.isBuffer(rest));
  assert.equal(rest.length, 0);
});

// Per update, then for finish: 'id' for the identifier, uncompressed
// length per data chunk.
const layouts = [
  { pieces: [1], updates: [[]], finish: ['id', 1] },
  { pieces: [65536], updates: [[]], finish: ['id', 65536] },
  { pieces: [65537], updates: [['id', 65536, 1]], finish: [] },
  { pieces: [65536, 65536], updates: [[], ['id', 65536]], finish: [65536] },
  { pieces: [10, 70000], updates: [[], ['id', 65536]], finish: [4474] },
  { pieces: [10, 200000], updates: [[], ['id', 65536, 65536, 65536, 3402]], finish: [] },
  { pieces: [300000], updates: [['id', 65536, 65536, 65536, 65536, 37856]], finish: [] },
  { pieces: [65536, 0, 1], updates: [[], [], ['id', 65536]], finish: [1] },
];

for (const { pieces, updates, finish } of layouts) {
  test(`chunk boundaries for pieces ${pieces.join(', ')}`, async () => {
    const input = textLike(pieces.reduce((a, b) => a + b, 0), pieces.length);
    const c = new Compressor();
    const outputs = [];
    let at = 0;
    for (const [i, size] of pieces.entries()) {
      const out = c.update(input.subarray(at, at + size));
      at += size;
      assert.deepEqual(layoutOf(out), updates[i], `update ${i}`);
      outputs.push(out);
    }
    const rest = await c.finish();
    assert.deepEqual(layoutOf(rest), finish, 'finish');
    outputs.push(rest);
    assert.ok(decodeStream(Buffer.concat(outputs), uncompressSync).equals(input));
  });
}

// Steps: a number is an update of that many bytes, 'flush' a flush; each
// step's expected layout as above.
const flushLayouts = [
  { steps: ['flush'], layouts: [[]], finish: [] },
  { steps: [3, 'flush', 'flush'], layouts: [[], ['id', 3], []], finish: [] },
  { steps: [3, 'flush', 5], layouts: [[], ['id', 3], []], finish: [5] },
  { steps: [65536, 'flush', 1], layouts: [[], ['id', 65536], []], finish: [1] },
  { steps: [10, 70000, 'flush', 100, 'flush'], layouts: [[], ['id', 65536], [4474], [], [100]], finish: [] },
];

for (const { steps, layouts: expected, finish } of flushLayouts) {
  test(`flush frames what is pending: ${steps.join(', ')}`, async () => {
    const total = steps.filter((step) => step !== 'flush').reduce((a, b) => a + b, 0);
    const input = textLike(total, steps.length);
    const c = new Compressor();
    const outputs = [];
    let at = 0;
    for (const [i, step] of steps.entries()) {
      const out = step === 'flush' ? c.flush() : c.update(input.subarray(at, (at += step)));
      assert.ok(Buffer.isBuffer(out));
      assert.deepEqual(layoutOf(out), expected[i], `step ${i}`);
      outputs.push(out);
      // What came out so far decodes to every byte given so far.
      if (step === 'flush') assert.ok(decodeStream(Buffer.concat(outputs), uncompressSync).equals(input.subarray(0, at)));
    }
    const rest = await c.finish();
    assert.deepEqual(layoutOf(rest), finish, 'finish');
    assert.ok(decodeStream(Buffer.concat([...outputs, rest]), uncompressSync).equals(input));
  });
}

test('chunk header and checksum fields, byte by byte', async () => {
  const cases = [
    { name: 'zeros', block: Buffer.alloc(65536), type: 0x00 },
    { name: 'random', block: randomBytes(65536), type: 0x01 },
    { name: 'short text', block: Buffer.from('abc'), type: 0x01 },
  ];
  for (const { name, block, type } of cases) {
    const c = new Compressor();
    assert.equal(c.update(block).length, 0);
    const framed = await c.finish();
    assert.ok(framed.subarray(0, 10).equals(STREAM_IDENTIFIER), name);
    const [, data, ...more] = parseChunks(framed);
    assert.equal(more.length, 0, name);
    assert.equal(data.type, type, name);
    assert.equal(framed.length, 10 + 4 + data.length, name);
    assert.equal(framed.readUInt32LE(14), maskedCrc32c(block), name);
    const body = framed.subarray(18);
    if (type === 0x01) {
      assert.ok(body.equals(block), name);
    } else {
      assert.ok(body.length < block.length - Math.floor(block.length / 8), name);
      assert.ok(uncompressSync(body).equals(block), name);
    }
  }
});

test('random input is stored in type 0x01 chunks and zeros in type 0x00', async () => {
  for (const [input, type] of [[randomBytes(200000), 0x01], [Buffer.alloc(200000), 0x00]]) {
    const c = new Compressor();
    const framed = Buffer.concat([c.update(input), await c.finish()]);
    const { types, data } = readFramed(framed, uncompressSync);
    assert.deepEqual(types, [type, type, type, type]);
    assert.ok(data.equals(input));
  }
});

test('a string is compressed as its UTF-8 bytes', async () => {
  const c = new Compressor();
  c.update('é');
  c.update('x'.repeat(3));
  const decoded = decodeStream(await c.finish(), uncompressSync);
  assert.ok(decoded.equals(Buffer.from([0xc3, 0xa9, 0x78, 0x78, 0x78])));
});

test('a Uint8Array viewing part of a larger buffer is read as its visible bytes', async () => {
  const backing = textLike(100000);
  const view = new Uint8Array(backing.buffer, backing.byteOffset + 1234, 70000);
  const c = new Compressor();
  const framed = Buffer.concat([c.update(view), await c.finish()]);
  assert.ok(decodeStream(framed, uncompressSync).equals(backing.subarray(1234, 1234 + 70000)));
});

test('the corpus frames and reads back, checked by both readers', async () => {
  for (const [name, data] of corpusFiles()) {
    const c = new Compressor();
    const framed = Buffer.concat([c.update(data.subarray(0, 1000)), c.update(data.subarray(1000)), await c.finish()]);
    assert.ok(decodeStream(framed, uncompressSync).equals(data), name);
    const d = new Decompressor();
    assert.ok(Buffer.concat([d.update(framed), await d.finish()]).equals(data), name);
  }
});

test('any split of the same input decodes to the same bytes', async () => {
  const input = textLike(333333, 5);
  for (const step of [1 << 20, 65536, 65535, 65537, 4096, 1000, 7]) {
    const c = new Compressor();
    const parts = [];
    for (let at = 0; at < input.length; at += step) parts.push(c.update(input.subarray(at, at + step)));
    parts.push(await c.finish());
    assert.ok(decodeStream(Buffer.concat(parts), uncompressSync).equals(input), `step ${step}`);
    // The module's own reader agrees.
    const d = new Decompressor();
    const back = Buffer.concat([d.update(Buffer.concat(parts)), await d.finish()]);
    assert.ok(back.equals(input), `step ${step} through Decompressor`);
  }
});

test('a Buffer changed right after update does not change the output', async () => {
  const input = textLike(150000, 9);
  const scratch = Buffer.alloc(30000);
  const c = new Compressor();
  const parts = [];
  for (let at = 0; at < input.length; at += scratch.length) {
    const n = input.copy(scratch, 0, at, at + scratch.length);
    parts.push(c.update(scratch.subarray(0, n)));
    scratch.fill(0xee);
  }
  parts.push(await c.finish());
  assert.ok(decodeStream(Buffer.concat(parts), uncompressSync).equals(input));
});

const alreadyFinished = { code: 'InvalidArg', message: 'compressor already finished' };

test('update, flush and finish after finish throw, also while the promise is pending', async () => {
  const c = new Compressor();
  c.update(textLike(1000));
  const pending = c.finish();
  assert.ok(pending instanceof Promise);
  assert.throws(() => c.update('x'), alreadyFinished);
  assert.throws(() => c.finish(), alreadyFinished);
  assert.ok((await pending).length > 0);
  assert.throws(() => c.update(Buffer.from('x')), alreadyFinished);
  assert.throws(() => c.flush(), alreadyFinished);
  assert.throws(() => c.finish(), alreadyFinished);
});

test('the argument is read before the state of the instance', async () => {
  const c = new Compressor();
  await c.finish();
  for (const [name, bad] of wrongDataValues) {
    assert.throws(() => c.update(bad), { code: 'InvalidArg', message: WRONG_DATA_TYPE }, name);
  }
});

test('both classes need `new` and carry named, writable, enumerable methods', () => {
  for (const [Class, names] of [[Compressor, ['update', 'flush', 'finish']], [Decompressor, ['update', 'finish']]]) {
    assert.deepEqual(Object.getOwnPropertyNames(Class.prototype), ['constructor', ...names]);
    for (const name of names) {
      const { value, writable, enumerable, configurable } = Object.getOwnPropertyDescriptor(Class.prototype, name);
      assert.deepEqual([value.name, writable, enumerable, configurable], [name, true, true, true]);
    }
    const message = `Class constructor ${Class.name} cannot be invoked without 'new'`;
    assert.throws(() => Class(), { code: 'InvalidArg', message });
    assert.throws(() => Class.call({}), { code: 'InvalidArg', message });
  }
});

test('methods refuse a `this` that is not a Compressor', () => {
  const message = 'Failed to unwrap exclusive reference of `Compressor` type from napi value';
  for (const self of [{}, new Decompressor(), Object.create(Compressor.prototype)]) {
    assert.throws(() => Compressor.prototype.update.call(self, 'x'), { code: 'InvalidArg', message });
    assert.throws(() => Compressor.prototype.flush.call(self), { code: 'InvalidArg', message });
    assert.throws(() => Compressor.prototype.finish.call(self), { code: 'InvalidArg', message });
  }
});
