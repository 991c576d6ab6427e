'use strict';
// The threads option of compressStream and uncompressStream: the same bytes
// for every thread count, the same failure after the same decoded bytes,
// bounded look-ahead, and clear refusals of counts that make no sense.
const test = require('node:test');
const assert = require('node:assert/strict');
const { setTimeout: sleep } = require('node:timers/promises');
const { compressStream, uncompressStream, Compressor } = require('../..');
const { textLike } = require('./support/framing');
const { corpusFiles, pseudoRandomBytes } = require('./support/cases');
const { sourceOf, split } = require('./support/web_streams');

const COUNTS = [0, 1, 2, 4, 8];

async function drain(stream) {
  const chunks = [];
  const reader = stream.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return { bytes: Buffer.concat(chunks) };
      chunks.push(Buffer.from(value.buffer, value.byteOffset, value.byteLength));
    }
  } catch (error) {
    return { bytes: Buffer.concat(chunks), error };
  }
}

async function compressorOutput(pieces, options) {
  const c = new Compressor(options);
  const parts = pieces.map((piece) => c.update(piece));
  parts.push(await c.finish());
  return Buffer.concat(parts);
}

test('every thread count writes the one-thread bytes and reads them back, however the input arrives', async () => {
  const corpus = Buffer.concat(corpusFiles().map(([, data]) => data));
  const data = Buffer.concat([corpus, pseudoRandomBytes(300000), textLike(2 << 20, 5)]);
  for (const [label, pieces] of [['64 KiB', split(data, 65536)], ['ragged', split(data, 100003)],
    ['small', split(data.subarray(0, 400000), 1000)], ['whole', [data]]]) {
    const expected = await compressorOutput(pieces);
    for (const threads of COUNTS) {
      const framed = await drain(compressStream(sourceOf(pieces), { threads }));
      assert.equal(framed.error, undefined);
      assert.ok(framed.bytes.equals(expected), `${label}, ${threads} threads: the one-thread bytes`);
      const back = await drain(uncompressStream(sourceOf(split(expected, 70001)), { threads }));
      assert.equal(back.error, undefined);
      assert.ok(back.bytes.equals(Buffer.concat(pieces)), `${label}, ${threads} threads: round trip`);
    }
  }
});

test('a bad chunk: every byte before it comes out, then the one-thread error', async () => {
  const data = textLike(3 << 20, 7);
  const framed = await compressorOutput([data]);
  const late = Buffer.from(framed);
  late[late.length - 100] ^= 0x5a;
  const early = Buffer.from(framed);
  early[200000] ^= 0x01;
  const cases = [['late', late], ['early', early], ['cut', framed.subarray(0, framed.length - 7)],
    ['reserved chunk type', Buffer.concat([framed.subarray(0, 300000), Buffer.from([0x05, 1, 0, 0, 0]), framed])]];
  for (const [label, input] of cases) {
    const one = await drain(uncompressStream(sourceOf(split(input, 65536)), { threads: 1 }));
    assert.ok(one.error, label);
    for (const threads of [2, 4, 8]) {
      const many = await drain(uncompressStream(sourceOf(split(input, 65536)), { threads }));
      assert.equal(many.error?.code, 'InvalidArg', `${label}, ${threads} threads`);
      assert.equal(many.error.message, one.error.message, `${label}, ${threads} threads`);
      assert.ok(many.bytes.equals(one.bytes), `${label}, ${threads} threads: the same bytes first`);
    }
  }
  // A source failure ends the stream the same way.
  const many = await drain(uncompressStream(sourceOf(split(framed.subarray(0, 500000), 65536), { error: new Error('gone') }), { threads: 4 }));
  assert.equal(many.error.message, 'gone');
  const compressed = await drain(compressStream(sourceOf([data], { error: new Error('gone') }), { threads: 4 }));
  assert.equal(compressed.error.message, 'gone');
  assert.equal(compressed.error.code, 'GenericFailure');
});

test('threads must be an integer from 0 to 1024; a second argument that is no object is ignored', async () => {
  const bad = [-1, 1.5, 1025, 2 ** 32, NaN, Infinity, '4', true, null, {}, 4n];
  for (const [transform, record] of [[compressStream, 'CompressOptions'], [uncompressStream, 'DecompressOptions']]) {
    for (const threads of bad) {
      const source = sourceOf([]);
      assert.throws(() => transform(source, { threads }), (e) => e.code === 'InvalidArg' && e.message ===
        `Invalid thread count on ${record}.threads: expected an integer from 0 (one per processor) to 1024`, String(threads));
      assert.equal(source.locked, false, 'nothing started');
    }
    for (const options of [42, 'threads', () => {}, undefined, null, { threads: undefined }, { threads: 1024 }]) {
      assert.equal((await drain(transform(sourceOf([]), options))).error, undefined);
    }
  }
});

// An endless source of the same chunk, counting reads.
function endless(chunkOf) {
  const counts = { reads: 0 };
  const stream = new ReadableStream({
    pull(controller) {
      controller.enqueue(chunkOf(counts.reads++));
    },
  }, { highWaterMark: 0 });
  return { stream, counts };
}

async function settledReads(counts) {
  let last = -1;
  while (counts.reads !== last) {
    last = counts.reads;
    await sleep(150);
  }
  return last;
}

test('with 8 threads a reader that stops reading still stops the source soon, and a cancel stops everything', async () => {
  const block = pseudoRandomBytes(65536);
  const framed = await compressorOutput([block]);
  const chunkFor = {
    compressStream: () => block,
    uncompressStream: (i) => (i === 0 ? framed : framed.subarray(10)),
  };
  for (const transform of [compressStream, uncompressStream]) {
    const { stream, counts } = endless(chunkFor[transform.name]);
    const reader = transform(stream, { threads: 8 }).getReader();
    await reader.read();
    const reads = await settledReads(counts);
    // The queues and a few groups of chunks per thread, not the source: at
    // most the input queue's 16 chunks, the decoder's output queue of 32
    // groups of 4 chunks, 4 such groups per thread in flight, and a few more.
    assert.ok(reads > 0 && reads < 16 + 32 * 4 + 8 * 4 * 4 + 8, `${transform.name}: source read ${reads} times`);
    await reader.cancel();
    const stopped = await settledReads(counts);
    await sleep(200);
    assert.equal(counts.reads, stopped, `${transform.name}: no reads after the cancel`);
  }
});

test('Compressor, the Node adapters and every level take threads and write the one-thread bytes', async () => {
  const { createCompressStream, createUncompressStream } = require('../..');
  const { pipeline } = require('node:stream/promises');
  const { Readable, Writable } = require('node:stream');
  const data = Buffer.concat([textLike(3 << 20, 11), pseudoRandomBytes(200000)]);
  const pieces = [data.subarray(0, 10), data.subarray(10, 2 << 20), data.subarray(2 << 20, (2 << 20) + 65536), data.subarray((2 << 20) + 65536)];
  for (const level of ['fast', 'better', 'best']) {
    const one = new Compressor({ level });
    const many = new Compressor({ level, threads: 4 });
    for (const [i, piece] of pieces.entries()) {
      assert.ok(many.update(piece).equals(one.update(piece)), `${level}: update ${i}`);
      if (i === 1) assert.ok(many.flush().equals(one.flush()), `${level}: flush`);
    }
    assert.ok((await many.finish()).equals(await one.finish()), `${level}: finish`);
    const framed = await drain(compressStream(sourceOf(pieces), { level, threads: 4 }));
    assert.ok(framed.bytes.equals(await compressorOutput(pieces, { level })), `${level}: compressStream`);
  }
  const collect = async (transform, chunks) => {
    const out = [];
    await pipeline(Readable.from(chunks), transform, new Writable({ write(c, e, cb) { out.push(c); cb(); } }));
    return Buffer.concat(out);
  };
  const framed = await collect(createCompressStream({ threads: 4 }), pieces);
  assert.ok(framed.equals(await compressorOutput(pieces)));
  assert.ok((await collect(createUncompressStream({ threads: 4 }), split(framed, 65536))).equals(data));
  assert.throws(() => createUncompressStream({ threads: -1 }), { code: 'InvalidArg' });
  assert.throws(() => new Compressor({ threads: 2.5 }), { code: 'InvalidArg' });
});
