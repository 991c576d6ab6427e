'use strict';
// How arguments are read and results made: data kinds, views, strings,
// options, UTF-8 results and the error objects themselves.
const test = require('node:test');
const assert = require('node:assert/strict');
const { compressSync, uncompressSync } = require('../..');
const { WRONG_DATA_TYPE, wrongDataValues, STATUS_NAMES } = require('./support/cases');

const roundTrip = (data) => uncompressSync(compressSync(data));

function throwsWith(fn, code, message) {
  assert.throws(fn, (error) => {
    assert.ok(error instanceof Error, 'an Error');
    assert.equal(error.code, code);
    if (message instanceof RegExp) assert.match(error.message, message);
    else assert.equal(error.message, message);
    assert.ok(STATUS_NAMES.has(error.code));
    return true;
  });
}

test('data that is neither a string nor a Uint8Array is refused by both calls', () => {
  for (const [label, value] of wrongDataValues) {
    for (const fn of [compressSync, uncompressSync]) {
      throwsWith(() => fn(value), 'InvalidArg', WRONG_DATA_TYPE, label);
    }
  }
});

test('a wrong data argument is reported before the options are looked at', () => {
  const options = { get copyOutputData() { throw new Error('options were read'); } };
  throwsWith(() => compressSync(42, options), 'InvalidArg', WRONG_DATA_TYPE);
});

test('a view is read as exactly its visible bytes', () => {
  const backing = Buffer.from('0123456789abcdefghij');
  const views = [
    ['Buffer slice', backing.subarray(5, 12)],
    ['Uint8Array at an offset', new Uint8Array(backing.buffer, backing.byteOffset + 3, 4)],
    ['zero-length view at a non-zero offset', new Uint8Array(backing.buffer, backing.byteOffset + 7, 0)],
    ['Buffer of a subclass', Buffer.from('abc')],
  ];
  for (const [label, view] of views) {
    assert.deepEqual(roundTrip(view), Buffer.from(view), label);
  }
});

test('a view of a detached ArrayBuffer reads as empty', () => {
  const buffer = new ArrayBuffer(16);
  const view = new Uint8Array(buffer, 4, 8);
  structuredClone(buffer, { transfer: [buffer] });
  assert.equal(view.byteLength, 0);
  assert.deepEqual(compressSync(view), Buffer.from([0]));
  throwsWith(() => uncompressSync(view), 'GenericFailure', 'snappy: corrupt input (empty)');
});

test('strings are taken as their UTF-8 bytes, also around the short-string read size', () => {
  const strings = [
    '', 'abc', 'grüße', '日本語テキスト', '😀 emoji', 'lone \ud800 surrogate',
  ];
  for (const n of [248, 250, 251, 252, 253, 254, 255, 256, 300]) {
    for (const tail of ['', 'é', '€', '😀']) strings.push('a'.repeat(n) + tail + 'z');
  }
  strings.push('x'.repeat(100000) + '€');
  for (const text of strings) {
    assert.deepEqual(roundTrip(text), Buffer.from(text, 'utf8'), `length ${text.length}`);
  }
});

test('uncompressSync takes a string argument as its UTF-8 bytes', () => {
  // 0x03 'a' 'b' 'c' is not a valid block, but the one-byte literal block is.
  const block = String.fromCharCode(0x03, 0x08) + 'abc';
  assert.equal(uncompressSync(block, { asBuffer: false }), 'abc');
});

test('options that mean "no options"', () => {
  const block = compressSync('hello');
  for (const options of [undefined, null, 42, 'text', true, {}, { asBuffer: undefined },
    { copyOutputData: undefined }, Object.create(null)]) {
    const result = uncompressSync(block, options);
    assert.ok(Buffer.isBuffer(result));
    assert.equal(result.toString(), 'hello');
    assert.deepEqual(compressSync('hello', options), block);
  }
});

test('option fields that are present but not booleans', () => {
  const block = compressSync('x');
  const rows = [
    [() => uncompressSync(block, { asBuffer: null }), 'DecOptions.asBuffer'],
    [() => uncompressSync(block, { asBuffer: 0 }), 'DecOptions.asBuffer'],
    [() => uncompressSync(block, { asBuffer: 'false' }), 'DecOptions.asBuffer'],
    [() => uncompressSync(block, { copyOutputData: 1 }), 'DecOptions.copyOutputData'],
    [() => uncompressSync(block, { copyOutputData: {} }), 'DecOptions.copyOutputData'],
    [() => compressSync('x', { copyOutputData: 1 }), 'EncOptions.copyOutputData'],
    [() => compressSync('x', { copyOutputData: null }), 'EncOptions.copyOutputData'],
  ];
  for (const [fn, field] of rows) {
    throwsWith(fn, 'BooleanExpected', new RegExp(` on ${field.replace('.', '\\.')}$`));
  }
});

test('asBuffer is read before copyOutputData', () => {
  throwsWith(() => uncompressSync(compressSync('x'), { asBuffer: 1, copyOutputData: 1 }),
    'BooleanExpected', / on DecOptions\.asBuffer$/);
});

test('an exception thrown by an option getter reaches the caller unchanged', () => {
  const thrown = new RangeError('from the getter');
  const rows = [
    () => uncompressSync(compressSync('x'), { get asBuffer() { throw thrown; } }),
    () => compressSync('x', { get copyOutputData() { throw thrown; } }),
  ];
  for (const fn of rows) {
    assert.throws(fn, (error) => error === thrown);
  }
  const primitive = Symbol('not an error');
  assert.throws(() => compressSync('x', { get copyOutputData() { throw primitive; } }),
    (error) => error === primitive);
});

test('a string result is checked as UTF-8', () => {
  const rows = [
    [[0xff], 'invalid utf-8 sequence of 1 bytes from index 0'],
    [[0xe2, 0x82], 'incomplete utf-8 byte sequence from index 0'],
    [[0x61, 0xed, 0xa0, 0x80], 'invalid utf-8 sequence of 1 bytes from index 1'],
    [[0x61, 0x62, 0xf0, 0x9f, 0x98], 'incomplete utf-8 byte sequence from index 2'],
    [[0xc0, 0x80], 'invalid utf-8 sequence of 1 bytes from index 0'],
    [[0xf4, 0x90, 0x80, 0x80], 'invalid utf-8 sequence of 1 bytes from index 0'],
  ];
  for (const [bytes, message] of rows) {
    const block = compressSync(Buffer.from(bytes));
    throwsWith(() => uncompressSync(block, { asBuffer: false }), 'GenericFailure', message);
    // The same bytes as a Buffer are fine.
    assert.deepEqual(uncompressSync(block), Buffer.from(bytes));
  }
});

test('asBuffer false ignores copyOutputData', () => {
  const block = compressSync('text');
  for (const copyOutputData of [true, false, undefined]) {
    assert.equal(uncompressSync(block, { asBuffer: false, copyOutputData }), 'text');
  }
});

// JavaScript that runs while the options are read may take the array's bytes
// away; the call must then read what is left, not the memory it saw before.
// A Proxy trap may ask for an option more than once; the bytes are taken away
// on the first read only (a detached buffer cannot be transferred again).
function once(action) {
  let done = false;
  return () => { if (!done) { done = true; action(); } };
}

function shrinkingCases() {
  const rows = [];
  const fill = (view) => { for (let i = 0; i < view.length; i++) view[i] = i * 7; return view; };
  rows.push(['transferred away', () => {
    const view = fill(new Uint8Array(1 << 20));
    return [view, once(() => structuredClone(view.buffer, { transfer: [view.buffer] })), Buffer.alloc(0)];
  }]);
  rows.push(['resized to zero', () => {
    const buffer = new ArrayBuffer(8 << 20, { maxByteLength: 8 << 20 });
    const view = fill(new Uint8Array(buffer));
    return [view, () => buffer.resize(0), Buffer.alloc(0)];
  }]);
  rows.push(['resized to a few bytes', () => {
    const buffer = new ArrayBuffer(8 << 20, { maxByteLength: 8 << 20 });
    const view = fill(new Uint8Array(buffer));
    return [view, () => buffer.resize(5), Buffer.from([0, 7, 14, 21, 28])];
  }]);
  return rows;
}

test('an option getter that takes the bytes away leaves the call reading what is left', () => {
  const optionKinds = [
    ['getter', (shrink, field) => ({ get [field]() { shrink(); return undefined; } })],
    ['proxy trap', (shrink) => new Proxy({}, { get() { shrink(); return undefined; } })],
  ];
  for (const [label, make] of shrinkingCases()) {
    for (const [kind, optionsWith] of optionKinds) {
      let [view, shrink, left] = make();
      assert.deepEqual(compressSync(view, optionsWith(shrink, 'copyOutputData')), compressSync(left),
        `${label}, ${kind}`);
      [view, shrink, left] = make();
      const block = compressSync(view);
      view.set(block);  // the block, shrunk, is no longer a valid block
      const outcome = (() => {
        try { return uncompressSync(view, optionsWith(shrink, 'asBuffer')); } catch (error) { return error; }
      })();
      assert.ok(outcome instanceof Error && outcome.code === 'GenericFailure', `${label}, ${kind}`);
    }
  }
});
