'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { setTimeout: sleep } = require('node:timers/promises');
const { Compressor, Decompressor, compressSync } = require('../..');
const {
  maskedCrc32c,
  STREAM_IDENTIFIER,
  chunk,
  checksumBytes,
  uncompressedChunk,
  compressedChunk,
  textLike,
} = require('./support/framing');
const { pseudoRandomBytes: randomBytes } = require('./support/cases');
const { nativeOnly } = require('./support/backend');
const { nodeCommand } = require('./support/node_child');
const { split } = require('./support/web_streams');

async function frame(input) {
  const c = new Compressor();
  return Buffer.concat([c.update(input), await c.finish()]);
}

async function decodeAll(pieces) {
  const d = new Decompressor();
  const out = pieces.map((piece) => d.update(piece));
  out.push(await d.finish());
  for (const piece of out) assert.ok(Buffer.isBuffer(piece));
  return Buffer.concat(out);
}

// The first failure the stream meets, from whichever call reports it.
async function failureOf(pieces) {
  const d = new Decompressor();
  try {
    for (const piece of pieces) d.update(piece);
    await d.finish();
  } catch (err) {
    return err;
  }
  assert.fail('the stream decoded without a failure');
}

test('an empty stream and a lone identifier decode to an empty Buffer', async () => {
  for (const pieces of [[], [new Uint8Array(0)], [STREAM_IDENTIFIER]]) {
    const out = await decodeAll(pieces);
    assert.equal(out.length, 0);
  }
});

test('Compressor output decodes back in any split', async () => {
  const text = textLike(400000, 3);
  const framedText = await frame(text);
  const mixed = Buffer.concat([randomBytes(70000), Buffer.alloc(70000), textLike(70000)]);
  const framedMixed = await frame(mixed);
  for (const step of [framedText.length, 65536, 8192, 1000, 3]) {
    assert.ok((await decodeAll(split(framedText, step))).equals(text), `step ${step}`);
  }
  assert.ok((await decodeAll(split(framedMixed, 1))).equals(mixed), 'one byte per update');
});

test('blocks decoded before finish and not yet taken come ahead of the rest', async () => {
  const input = textLike(1500000, 21);  // 23 blocks
  const framed = await frame(input);
  for (const takeSomeFirst of [false, true]) {
    const d = new Decompressor();
    const out = [d.update(framed)];
    // The worker fills its output queue and waits for room before the
    // input ends, so finish finds blocks queued and more still to decode.
    await sleep(50);
    if (takeSomeFirst) {
      out.push(d.update(new Uint8Array(0)));
      await sleep(50);
    }
    out.push(await d.finish());
    assert.ok(Buffer.concat(out).equals(input), `taking some first: ${takeSomeFirst}`);
  }
});

test('a Buffer overwritten right after update does not change the result', async () => {
  const input = textLike(300000, 11);
  const framed = await frame(input);
  const scratch = Buffer.alloc(65536);
  const d = new Decompressor();
  const out = [];
  for (const piece of split(framed, scratch.length)) {
    piece.copy(scratch);
    out.push(d.update(scratch.subarray(0, piece.length)));
    scratch.fill(0x5a);
  }
  out.push(await d.finish());
  assert.ok(Buffer.concat(out).equals(input));
});

test('padding, skippable chunks and a second identifier are ignored', async () => {
  const a = Buffer.from('first block ');
  const b = textLike(5000);
  const stream = Buffer.concat([
    STREAM_IDENTIFIER,
    chunk(0xfe, Buffer.alloc(100)),
    uncompressedChunk(a),
    chunk(0x80, Buffer.from('skip me')),
    chunk(0xfd, Buffer.alloc(0)),
    STREAM_IDENTIFIER,
    compressedChunk(compressSync(b), b),
    uncompressedChunk(Buffer.alloc(0)),
    chunk(0xfe, Buffer.alloc(76490)),
  ]);
  assert.ok((await decodeAll([stream])).equals(Buffer.concat([a, b])));
  const two = Buffer.concat([await frame(a), await frame(b)]);
  assert.ok((await decodeAll(split(two, 7))).equals(Buffer.concat([a, b])));
});

const block = Buffer.from('hello, framed world');
const good = uncompressedChunk(block);
const wrongSum = (maskedCrc32c(block) ^ 1) >>> 0;
const corrupt = 'snappy: corrupt input';

const readingRules = [
  ['a data chunk first', [good], `${corrupt} (expected stream header but got unexpected chunk type byte 1)`],
  ['a compressed chunk first', [compressedChunk(compressSync(block), block)],
    `${corrupt} (expected stream header but got unexpected chunk type byte 0)`],
  ['a bad identifier body', [chunk(0xff, Buffer.from([0x00, 0x41, 0x42, 0x27, 0x5c, 0x0a]))],
    String.raw`snappy: corrupt input (expected sNaPpY stream header but got \x00AB\'\\\n)`],
  ['an identifier of length 5', [chunk(0xff, Buffer.from('sNaPp'))], `${corrupt} (invalid stream header length: 5)`],
  ['a chunk length over 76,490', [STREAM_IDENTIFIER, chunk(0x00, Buffer.alloc(76491))],
    `${corrupt} (unsupported chunk length: 76491)`],
  ['a skippable chunk over 76,490', [STREAM_IDENTIFIER, chunk(0x80, Buffer.alloc(76491))],
    `${corrupt} (unsupported chunk length: 76491)`],
  ['an identifier over 76,490', [chunk(0xff, Buffer.alloc(76491))], `${corrupt} (unsupported chunk length: 76491)`],
  ['chunk type 0x02', [STREAM_IDENTIFIER, chunk(0x02, Buffer.alloc(8))], `${corrupt} (unsupported chunk type: 2)`],
  ['chunk type 0x7f', [STREAM_IDENTIFIER, chunk(0x7f, Buffer.alloc(0))], `${corrupt} (unsupported chunk type: 127)`],
  ['a bad checksum', [STREAM_IDENTIFIER, uncompressedChunk(block, wrongSum)],
    `${corrupt} (bad checksum; expected: ${wrongSum}, got: ${maskedCrc32c(block)})`],
  ['a cut header', [STREAM_IDENTIFIER, good, good.subarray(0, 3)], 'failed to fill whole buffer'],
  ['a cut identifier', [STREAM_IDENTIFIER.subarray(0, 7)], 'failed to fill whole buffer'],
  ['a cut body', [STREAM_IDENTIFIER, good.subarray(0, good.length - 1)], 'failed to fill whole buffer'],
  ['an uncompressed body over 65,536', [STREAM_IDENTIFIER, uncompressedChunk(Buffer.alloc(65537))],
    `${corrupt} (unsupported chunk length: 65537)`],
  ['a compressed chunk declaring 65,537 bytes',
    [STREAM_IDENTIFIER, chunk(0x00, Buffer.concat([checksumBytes(0), Buffer.from([0x81, 0x80, 0x04, 0x00])]))],
    `${corrupt} (unsupported chunk length: 65537)`],
  ['a data chunk without room for its checksum', [STREAM_IDENTIFIER, chunk(0x01, Buffer.alloc(3))],
    `${corrupt} (unsupported chunk length: 3)`],
  ['a compressed body with a broken preamble',
    [STREAM_IDENTIFIER, chunk(0x00, Buffer.concat([checksumBytes(0), Buffer.from([0xff, 0xff, 0xff, 0xff, 0xff, 0xff])]))],
    `${corrupt} (invalid header)`],
];

for (const [name, pieces, message] of readingRules) {
  test(`reading rule: ${name}`, async () => {
    const err = await failureOf(pieces);
    assert.equal(err.code, 'InvalidArg');
    assert.equal(err.message, message);
  });
}

test('a changed byte inside a data chunk is caught', async () => {
  const framed = await frame(textLike(100000, 4));
  for (const at of [20, 5000, framed.length - 1]) {
    const broken = Buffer.from(framed);
    broken[at] ^= 0x10;
    const err = await failureOf([broken]);
    assert.equal(err.code, 'InvalidArg');
    assert.match(err.message, /^snappy: /);
  }
});

test('a decoding failure is sticky for every later update and for finish', async () => {
  const message = `${corrupt} (unsupported chunk type: 2)`;
  const d = new Decompressor();
  // Take the good block first: output met in the same call as a failure is
  // discarded, so it must have come out before the bad chunk goes in.
  const decoded = [d.update(Buffer.concat([STREAM_IDENTIFIER, good]))];
  for (let tries = 0; Buffer.concat(decoded).length < block.length && tries < 5000; tries++) {
    await sleep(1);
    decoded.push(d.update(new Uint8Array(0)));
  }
  assert.ok(Buffer.concat(decoded).equals(block));
  let first;
  let next = chunk(0x02, Buffer.alloc(4));
  for (let tries = 0; !first && tries < 5000; tries++) {
    try {
      assert.equal(d.update(next).length, 0);
      next = new Uint8Array(0);
      await sleep(1);
    } catch (err) {
      first = err;
    }
  }
  assert.ok(first, 'update never reported the failure');
  assert.equal(first.code, 'InvalidArg');
  assert.equal(first.message, message);
  for (let i = 0; i < 2; i++) {
    assert.throws(() => d.update(Buffer.from(good)), { code: 'InvalidArg', message });
  }
  await assert.rejects(d.finish(), { code: 'InvalidArg', message });
  assert.throws(() => d.update(good), { code: 'InvalidArg', message: 'decompressor already finished' });
});

test('update accepts a Uint8Array only', () => {
  const d = new Decompressor();
  const noReference = 'Failed to create reference from TypedArray';
  const notTyped = 'Get TypedArray info failed';
  const cases = [
    ['abc', noReference], [42, noReference], [undefined, noReference], [null, noReference],
    [{}, notTyped], [[1, 2], notTyped], [new ArrayBuffer(4), notTyped], [new DataView(new ArrayBuffer(4)), notTyped],
    [new Int8Array(1), 'Expected Uint8Array, got Int8Array'],
    [new Uint8ClampedArray(1), 'Expected Uint8Array, got Uint8ClampedArray'],
    [new Int16Array(1), 'Expected Uint8Array, got Int16Array'],
    [new Uint16Array(1), 'Expected Uint8Array, got Uint16Array'],
    [new Int32Array(1), 'Expected Uint8Array, got Int32Array'],
    [new Uint32Array(1), 'Expected Uint8Array, got Uint32Array'],
    [new Float32Array(1), 'Expected Uint8Array, got Float32Array'],
    [new Float64Array(1), 'Expected Uint8Array, got Float64Array'],
    [new BigInt64Array(1), 'Expected Uint8Array, got UnknownArray'],
  ];
  for (const [value, message] of cases) {
    assert.throws(() => d.update(value), { code: 'InvalidArg', message });
  }
  // Refused input changes nothing: the stream is still fine.
  assert.equal(d.update(STREAM_IDENTIFIER).length, 0);
  return d.finish();
});

test('update and finish after finish throw, also while the promise is pending', async () => {
  const finished = { code: 'InvalidArg', message: 'decompressor already finished' };
  const d = new Decompressor();
  // update may already hand back what the thread has decoded.
  const head = d.update(await frame(textLike(1000)));
  const pending = d.finish();
  assert.throws(() => d.update(new Uint8Array(1)), finished);
  assert.throws(() => d.finish(), finished);
  assert.equal(head.length + (await pending).length, 1000);
  assert.throws(() => d.update(new Uint8Array(1)), finished);
  assert.throws(() => d.finish(), finished);
  // The argument is looked at first.
  assert.throws(() => d.update(new Float32Array(1)), { message: 'Expected Uint8Array, got Float32Array' });
});

test('methods refuse a `this` that is not a Decompressor', () => {
  const message = 'Failed to unwrap exclusive reference of `Decompressor` type from napi value';
  for (const self of [{}, new Compressor(), Object.create(Decompressor.prototype)]) {
    assert.throws(() => Decompressor.prototype.update.call(self, new Uint8Array(1)), { code: 'InvalidArg', message });
    assert.throws(() => Decompressor.prototype.finish.call(self), { code: 'InvalidArg', message });
  }
});

test('instances dropped without finish leave no threads behind',
  { skip: nativeOnly || (process.platform !== 'linux' && 'threads are counted and named in /proc, which is Linux only') },
  () => {
  // A fresh process, so that nothing else in it starts or ends threads.
  const script = `
    const fs = require('node:fs');
    const { Compressor, Decompressor } = require(${JSON.stringify(require.resolve('../..'))});
    const tasks = () => fs.readdirSync('/proc/self/task');
    const named = () => tasks().filter((t) => {
      try { return fs.readFileSync('/proc/self/task/' + t + '/comm', 'utf8').trim() === 'snappy-decompre'; }
      catch { return false; }
    }).length;
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    (async () => {
      const c = new Compressor();
      const framed = Buffer.concat([c.update(Buffer.alloc(2_000_000, 'ab')), await c.finish()]);
      await new Decompressor().finish();  // the host's pool is up from here on
      const before = tasks().length;
      // Made in a function of their own so that no stray local keeps one alive.
      let live = (function makeMany() {
        const made = [];
        for (let i = 0; i < 300; i++) {
          const d = new Decompressor();
          // Some workers wait for more input, some for room in a full output queue.
          d.update(i % 2 ? framed : framed.subarray(0, 1000));
          made.push(d);
        }
        return made;
      })();
      // Each thread names itself as it starts.
      let during = named();
      for (let i = 0; i < 200 && during < 300; i++) {
        await sleep(25);
        during = named();
      }
      live = null;
      let after = tasks().length;
      for (let i = 0; i < 200 && (after > before || named() > 0); i++) {
        globalThis.gc();
        await sleep(25);
        after = tasks().length;
      }
      console.log(JSON.stringify({ before, during, after, left: named() }));
    })();
  `;
  const run = spawnSync(...nodeCommand(['--expose-gc', '-e', script]), { encoding: 'utf8', timeout: 60000 });
  assert.equal(run.status, 0, run.stderr);
  const { before, during, after, left } = JSON.parse(run.stdout);
  assert.equal(during, 300, 'each live instance has its named worker thread');
  assert.equal(left, 0);
  assert.ok(after <= before, `threads before ${before}, after ${after}`);
});
