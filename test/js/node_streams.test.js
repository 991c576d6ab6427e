'use strict';
// createCompressStream and createUncompressStream as zlib's streams are
// used: stream.pipeline over files, errors mid-stream, back-pressure against
// a fast producer, and flush() for live streams.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Readable, Transform, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const { createCompressStream, createUncompressStream, Compressor, uncompressSync } = require('../..');
const { decodeStream, textLike } = require('./support/framing');
const { pseudoRandomBytes } = require('./support/cases');

function collect() {
  const parts = [];
  const sink = new Writable({ write(chunk, encoding, callback) { parts.push(chunk); callback(); } });
  sink.bytes = () => Buffer.concat(parts);
  return sink;
}

test('files round-trip through both adapters in stream.pipeline', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'snapframe-streams-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const cases = [
    ['empty', Buffer.alloc(0)],
    ['text, 3 MB', textLike(3 << 20, 5)],
    ['random, 300 KB', pseudoRandomBytes(300000)],
  ];
  for (const [label, data] of cases) {
    const [plain, framed, back] = ['plain', 'plain.sz', 'back'].map((n) => path.join(dir, n));
    fs.writeFileSync(plain, data);
    await pipeline(fs.createReadStream(plain, { highWaterMark: 10000 }), createCompressStream(), fs.createWriteStream(framed));
    assert.ok(decodeStream(fs.readFileSync(framed), uncompressSync).equals(data), label);
    await pipeline(fs.createReadStream(framed, { highWaterMark: 777 }), createUncompressStream(), fs.createWriteStream(back));
    assert.ok(fs.readFileSync(back).equals(data), label);
  }
});

test('an error in the middle fails the pipeline, after the data before it', async () => {
  const c = new Compressor();
  const framed = Buffer.concat([c.update(textLike(300000, 2)), await c.finish()]);
  const corrupt = Buffer.from(framed);
  corrupt[framed.length - 10] ^= 0xff;  // in the last chunk
  const sink = collect();
  await assert.rejects(pipeline(Readable.from([corrupt.subarray(0, 1000), corrupt.subarray(1000)]),
    createUncompressStream(), sink), { code: 'InvalidArg', message: /snappy: corrupt input/ });
  assert.ok(sink.bytes().length >= 65536, 'the chunks before the bad one came through');

  const failing = new Readable({ read() {} });
  const unpacker = createUncompressStream();
  const done = pipeline(failing, unpacker, collect());
  failing.push(framed.subarray(0, 5000));
  setImmediate(() => failing.destroy(new Error('source broke')));
  await assert.rejects(done, { message: 'source broke' });
  assert.ok(unpacker.destroyed);

});

// A producer far faster than the reader: with nothing read, the adapters
// take only a bounded amount before write() reports back-pressure for good.
test('a reader that stops reading stops the writer, with bounded memory', async () => {
  const c = new Compressor();
  const text = textLike(64 << 20, 9);
  const framed = Buffer.concat([c.update(text), await c.finish()]);
  for (const [label, make, input] of [['compress', createCompressStream, text], ['uncompress', createUncompressStream, framed]]) {
    const stream = make();
    let taken = 0;
    for (let at = 0; at < input.length; at += 65536) {
      if (!stream.write(input.subarray(at, at + 65536))) break;
      taken += 65536;
    }
    // Give the worker threads time to take whatever they will take.
    await new Promise((resolve) => setTimeout(resolve, 200));
    const held = stream.writableLength + stream.readableLength;
    assert.ok(taken < 1 << 20 && held < 8 << 20, `${label}: took ${taken}, holds ${held}`);
    stream.destroy();
  }
});

test('flush() makes everything written so far decodable at once', async () => {
  const packer = createCompressStream();
  const received = [];
  packer.on('data', (chunk) => received.push(chunk));
  for (const piece of ['first ', 'second']) {
    packer.write(piece);
    // zlib's form, with a flush kind first, is accepted too.
    await new Promise((resolve) => (piece === 'first ' ? packer.flush(resolve) : packer.flush(2, resolve)));
  }
  assert.equal(decodeStream(Buffer.concat(received), uncompressSync).toString(), 'first second');
  packer.end('!');
  await new Promise((resolve) => packer.on('end', resolve));
  assert.equal(decodeStream(Buffer.concat(received), uncompressSync).toString(), 'first second!');
  await new Promise((resolve) => packer.flush(resolve));  // after the end: just calls back
});

test('the adapters are Transforms, added after the addon names, before `backend`', () => {
  const snapframe = require('../..');
  assert.ok(createCompressStream() instanceof Transform);
  assert.ok(createUncompressStream() instanceof Transform);
  assert.deepEqual(Object.keys(snapframe).slice(-3), ['createCompressStream', 'createUncompressStream', 'backend']);
});
