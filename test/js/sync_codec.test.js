'use strict';
// compressSync and uncompressSync: round trips, results, and every failure.
const test = require('node:test');
const assert = require('node:assert/strict');
const { compressSync, uncompressSync } = require('../..');
const { corpusFiles, pseudoRandomBytes } = require('./support/cases');

const MAX = 4294967295;

test('round trips of bytes and strings of many sizes', () => {
  const inputs = [
    ['empty string', ''],
    ['empty array', new Uint8Array(0)],
    ['one byte', Buffer.from([7])],
    ['text', 'The quick brown fox jumps over the lazy dog. '.repeat(40)],
  ];
  // Sizes on both sides of where small results stop being copied.
  for (const n of [1, 15, 16, 60, 1000, 4095, 4096, 4097, 4810, 4811, 65536, 65537, 1 << 20]) {
    inputs.push([`${n} random bytes`, pseudoRandomBytes(n, n)]);
    inputs.push([`${n} zeros`, Buffer.alloc(n)]);
  }
  for (const [label, data] of inputs) {
    const expected = Buffer.from(data);
    const block = compressSync(data);
    assert.ok(Buffer.isBuffer(block), label);
    assert.ok(block.length <= 32 + expected.length + Math.floor(expected.length / 6), label);
    assert.deepEqual(uncompressSync(block), expected, label);
    assert.deepEqual(uncompressSync(block, { copyOutputData: true }), expected, label);
  }
});

test('the corpus round-trips, and copies equal handed-over results', () => {
  for (const [name, data] of corpusFiles()) {
    const block = compressSync(data);
    assert.deepEqual(compressSync(data, { copyOutputData: true }), block, name);
    assert.ok(block.length < data.length || name.endsWith('.jpeg'), name);
    assert.deepEqual(uncompressSync(block), data, name);
    assert.deepEqual(uncompressSync(block, { asBuffer: true, copyOutputData: true }), data, name);
  }
});

test('empty input compresses to the single byte 0, which decodes to empty', () => {
  for (const empty of ['', new Uint8Array(0), Buffer.alloc(0)]) {
    assert.deepEqual(compressSync(empty), Buffer.from([0]));
  }
  const decoded = uncompressSync(Buffer.from([0]));
  assert.ok(Buffer.isBuffer(decoded));
  assert.equal(decoded.length, 0);
  assert.equal(uncompressSync(Buffer.from([0]), { asBuffer: false }), '');
});

test('string results', () => {
  assert.equal(uncompressSync(compressSync('abc'), { asBuffer: false }), 'abc');
  const long = 'grüße 😀 '.repeat(20000);
  assert.equal(uncompressSync(compressSync(long), { asBuffer: false }), long);
});

test('results are independent Buffers', () => {
  const a = compressSync('same input');
  const b = compressSync('same input');
  a[0] ^= 0xff;
  assert.notDeepEqual(a, b);
  assert.deepEqual(uncompressSync(b), Buffer.from('same input'));
});

// The codec's failure texts, one row per condition the decoder can meet.
const corruptBlocks = [
  [[], 'snappy: corrupt input (empty)'],
  [[0x80], 'snappy: corrupt input (invalid header)'],
  [[0xff, 0xff, 0xff, 0xff, 0xff, 0x01], 'snappy: corrupt input (invalid header)'],
  [[0xff, 0xff, 0xff, 0xff, 0x1f],
    `snappy: input buffer (size = 8589934591) is larger than allowed (size = ${MAX})`],
  [[0x80, 0x80, 0x80, 0x80, 0x10],
    `snappy: input buffer (size = 4294967296) is larger than allowed (size = ${MAX})`],
  [[0x05, 0x00, 0x61], 'snappy: corrupt input (header mismatch; expected 5 decompressed bytes but got 1)'],
  [[0x05, 0x00],
    'snappy: corrupt input (expected literal read of length 1; remaining src: 0; remaining dst: 5)'],
  [[0x01, 0x04, 0x61, 0x62],
    'snappy: corrupt input (expected literal read of length 2; remaining src: 2; remaining dst: 1)'],
  [[0x05, 0xf0, 0x01],
    'snappy: corrupt input (expected literal read of length 2; remaining src: 0; remaining dst: 5)'],
  [[0x05, 0xf4, 0x01],
    'snappy: corrupt input (expected literal read of length 2; remaining src: 1; remaining dst: 5)'],
  [[0x05, 0x00, 0x61, 0x01],
    'snappy: corrupt input (expected copy read of length 1; remaining src: 0)'],
  [[0x05, 0x00, 0x61, 0x02, 0x01],
    'snappy: corrupt input (expected copy read of length 2; remaining src: 1)'],
  [[0x05, 0x00, 0x61, 0x01, 0x05],
    'snappy: corrupt input (expected valid offset but got offset 5; dst position: 1)'],
  [[0x05, 0x00, 0x61, 0x01, 0x00],
    'snappy: corrupt input (expected valid offset but got offset 0; dst position: 1)'],
  [[0x03, 0x00, 0x61, 0x01, 0x01],
    'snappy: corrupt input (expected copy write of length 4; remaining dst: 2)'],
];

test('corrupt blocks fail with the codec text and GenericFailure', () => {
  for (const [bytes, message] of corruptBlocks) {
    for (const options of [undefined, { asBuffer: false }, { copyOutputData: true }]) {
      assert.throws(() => uncompressSync(Buffer.from(bytes), options), (error) => {
        assert.equal(error.code, 'GenericFailure');
        assert.equal(error.message, message, Buffer.from(bytes).toString('hex'));
        return true;
      });
    }
  }
});

test('a header promising gigabytes is refused without allocating them', () => {
  const before = process.memoryUsage().rss;
  for (let i = 0; i < 20; i++) {
    // 5 bytes that declare 4294967295 decoded bytes, and a long run of copies
    // that declares 1 GiB but stops after a few elements.
    assert.throws(() => uncompressSync(Buffer.from([0xff, 0xff, 0xff, 0xff, 0x0f])),
      { code: 'GenericFailure', message: `snappy: corrupt input (header mismatch; expected ${MAX} decompressed bytes but got 0)` });
    assert.throws(() => uncompressSync(Buffer.from([0x80, 0x80, 0x80, 0x80, 0x04, 0x00, 0x61, 0xfe, 0x01, 0x00])),
      { code: 'GenericFailure', message: 'snappy: corrupt input (header mismatch; expected 1073741824 decompressed bytes but got 65)' });
  }
  assert.ok(process.memoryUsage().rss - before < 256 * 1024 * 1024);
});
