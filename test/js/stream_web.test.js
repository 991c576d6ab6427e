'use strict';
// compressStream and uncompressStream: web ReadableStream in, byte
// ReadableStream of Buffers out.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { setTimeout: sleep } = require('node:timers/promises');
const { compressStream, uncompressStream, Compressor } = require('../..');
const { parseChunks, STREAM_IDENTIFIER, maskedCrc32c, checksumBytes, chunk, textLike } = require('./support/framing');
const { corpusFiles, pseudoRandomBytes } = require('./support/cases');
const { backend, nativeOnly } = require('./support/backend');
const { nodeCommand } = require('./support/node_child');
const { sourceOf, split } = require('./support/web_streams');

// The one-thread transforms, whose chunking these tests pin down; the
// threads option has tests of its own.
const ONE = { threads: 1 };

// Every chunk of the stream, and the error it ended with (if any).
async function drain(stream) {
  const chunks = [];
  const reader = stream.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return { chunks };
      // A byte stream hands the reader a Uint8Array over the enqueued Buffer's memory.
      assert.ok(value instanceof Uint8Array);
      chunks.push(Buffer.from(value.buffer, value.byteOffset, value.byteLength));
    }
  } catch (error) {
    return { chunks, error };
  }
}

async function collect(stream) {
  const { chunks, error } = await drain(stream);
  if (error) throw error;
  return chunks;
}

async function compressorOutput(pieces) {
  const c = new Compressor();
  const parts = pieces.map((piece) => c.update(piece));
  parts.push(await c.finish());
  return Buffer.concat(parts);
}

const dataChunks = (framed) => parseChunks(framed).filter((c) => c.type === 0x00 || c.type === 0x01);

test('round trips over the corpus in several chunkings, matching a Compressor fed the same chunks', async () => {
  const files = corpusFiles();
  assert.ok(files.length > 0, 'corpus present');
  for (const [name, data] of files) {
    const chunkings = [['1 KiB', split(data, 1024)], ['64 KiB', split(data, 65536)], ['whole', [data]]];
    if (name === 'alice29.txt') chunkings.push(['1 byte', split(data.subarray(0, 3000), 1)]);
    for (const [label, pieces] of chunkings) {
      const input = Buffer.concat(pieces);
      const out = await collect(compressStream(sourceOf(pieces), ONE));
      const framed = Buffer.concat(out);
      assert.ok(framed.equals(await compressorOutput(pieces)), `${name} ${label}: same as Compressor`);
      out.slice(0, -1).forEach((c) => assert.ok(c.length >= 65536 && c.length < 131072, `${name} ${label}`));

      const decoded = await collect(uncompressStream(sourceOf(split(framed, 7919)), ONE));
      assert.ok(Buffer.concat(decoded).equals(input), `${name} ${label}: round trip`);
      assert.equal(decoded.length, dataChunks(framed).length, 'one output chunk per data chunk');
    }
  }
});

test('"abc" becomes one 21-byte chunk: identifier, then a stored data chunk', async () => {
  const out = await collect(compressStream(sourceOf([Buffer.from('abc')])));
  const abc = Buffer.from('abc');
  const expected = Buffer.concat([STREAM_IDENTIFIER, chunk(0x01, Buffer.concat([checksumBytes(maskedCrc32c(abc)), abc]))]);
  assert.deepEqual(out, [expected]);
});

test('a 100,000-byte chunk is framed at once as 65,536 and 34,464 bytes', async () => {
  const data = pseudoRandomBytes(100000);
  const out = await collect(compressStream(sourceOf([data]), ONE));
  assert.deepEqual(out.map((c) => c.length), [10 + 8 + 65536, 8 + 34464]);
  assert.deepEqual(dataChunks(Buffer.concat(out)).map((c) => c.length - 4), [65536, 34464]);
});

test('many small chunks give output chunks of at least 64 KiB except the last', async () => {
  const data = pseudoRandomBytes(300000);
  const out = await collect(compressStream(sourceOf(split(data, 1000)), ONE));
  assert.ok(out.length > 2);
  out.slice(0, -1).forEach((c) => assert.ok(c.length >= 65536));
  assert.ok(Buffer.concat(await collect(uncompressStream(sourceOf(out)))).equals(data));
});

test('empty sources, or only empty chunks, close without a chunk in both directions', async () => {
  for (const transform of [compressStream, uncompressStream]) {
    assert.deepEqual(await collect(transform(sourceOf([]))), []);
    assert.deepEqual(await collect(transform(sourceOf([new Uint8Array(0), Buffer.alloc(0)]))), []);
  }
});

test('uncompressStream reads a framed stream split anywhere, and concatenated streams as one', async () => {
  const data = textLike(200000, 3);
  const framed = await compressorOutput([data]);
  for (const step of [997, 65536 + 17]) {
    const decoded = Buffer.concat(await collect(uncompressStream(sourceOf(split(framed, step)))));
    assert.ok(decoded.equals(data), `step ${step}`);
  }
  // Headers, checksums and bodies cut anywhere, and two streams in a row.
  const small = await compressorOutput([textLike(5000, 4)]);
  const bytewise = await collect(uncompressStream(sourceOf([...split(small, 1), ...split(small, 3)])));
  assert.ok(Buffer.concat(bytewise).equals(Buffer.concat([textLike(5000, 4), textLike(5000, 4)])));
});

test('uncompressStream failures: chunks before the fault, then InvalidArg with the codec text', async () => {
  const data = pseudoRandomBytes(150000);
  const framed = await compressorOutput([data]);
  const [first] = dataChunks(framed);
  const firstEnd = 10 + 4 + first.length;
  const badChecksum = Buffer.from(framed);
  badChecksum[firstEnd + 4] ^= 0xff;  // second data chunk's checksum
  const cases = [
    ['cut inside a chunk', framed.subarray(0, framed.length - 5), 2, 'failed to fill whole buffer'],
    ['bad checksum', badChecksum, 1, /^snappy: corrupt input \(bad checksum; expected: \d+, got: \d+\)$/],
    ['no identifier', Buffer.from([0x01, 0x05, 0, 0, 1, 2, 3, 4, 5]), 0,
      'snappy: corrupt input (expected stream header but got unexpected chunk type byte 1)'],
  ];
  for (const [label, input, delivered, message] of cases) {
    const { chunks, error } = await drain(uncompressStream(sourceOf(split(input, 10000)), ONE));
    assert.equal(chunks.length, delivered, label);
    assert.equal(error.code, 'InvalidArg', label);
    if (typeof message === 'string') assert.equal(error.message, message, label);
    else assert.match(error.message, message, label);
  }
});

test('a failing source errors the output: GenericFailure compressing, InvalidArg decompressing', async () => {
  const framed = await compressorOutput([Buffer.from('some text')]);
  const failures = [[new Error('m'), 'm'], ['a string', 'a string'], [{}, 'undefined']];
  for (const [reason, message] of failures) {
    let out = await drain(compressStream(sourceOf([Buffer.from('x')], { error: reason })));
    assert.equal(out.error.code, 'GenericFailure');
    assert.equal(out.error.message, message);
    out = await drain(uncompressStream(sourceOf([framed], { error: reason })));
    assert.equal(out.error.code, 'InvalidArg');
    assert.equal(out.error.message, message);
    assert.equal(Buffer.concat(out.chunks).toString(), 'some text', 'chunks before the failure arrive');
  }
});

test('a read() that throws, or returns no promise, errors the output', async () => {
  const cases = [
    [() => { throw new TypeError('boom'); }, 'TypeError: boom'],
    [() => 42, /then/],
    [async () => ({ done: 'yes' }), /done/],
  ];
  for (const [read, message] of cases) {
    const { chunks, error } = await drain(compressStream({ getReader: () => ({ read }) }));
    assert.deepEqual(chunks, []);
    assert.equal(error.code, 'GenericFailure');
    if (typeof message === 'string') assert.equal(error.message, message);
    else assert.match(error.message, message);
  }
});

test('chunks that are not Uint8Arrays error the output; Buffers and subarrays are read as their bytes', async () => {
  for (const [value, message] of [[new Float32Array(4), 'Expected Uint8Array, got Float32Array'],
    [{ length: 3 }, 'Get TypedArray info failed']]) {
    const { error } = await drain(compressStream(sourceOf([value])));
    assert.equal(error.code, 'GenericFailure');
    assert.equal(error.message, message);
  }
  const view = new Uint8Array(new TextEncoder().encode('xxhello worldxx').buffer).subarray(2, 13);
  const framed = Buffer.concat(await collect(compressStream(sourceOf([view, Buffer.from('!')]))));
  assert.equal(Buffer.concat(await collect(uncompressStream(sourceOf([framed])))).toString(), 'hello world!');
});

test('call-time failures are thrown and start nothing', () => {
  for (const transform of [compressStream, uncompressStream]) {
    for (const value of [{}, 42]) {
      assert.throws(() => transform(value), (e) => e.message === 'Call getReader on ReadableStreamReader failed' &&
        typeof e.code === 'string');
    }
    assert.throws(() => transform(undefined), TypeError);  // the host's own exception wins
    const locked = new ReadableStream();
    locked.getReader();
    assert.throws(() => transform(locked), (e) => e instanceof TypeError && e.code === 'ERR_INVALID_STATE');
  }
});

test('the output stream is built with the global ReadableStream of the moment', async () => {
  const saved = globalThis.ReadableStream;
  const source = sourceOf([Buffer.from('abc')]);
  let built = 0;
  try {
    globalThis.ReadableStream = class extends saved {
      constructor(...args) {
        super(...args);
        built++;
      }
    };
    const out = compressStream(source);
    assert.ok(out instanceof globalThis.ReadableStream);
    assert.equal(built, 1);
    delete globalThis.ReadableStream;
    assert.throws(() => compressStream(new saved()), { message: 'Create ReadableStream instance failed' });
    globalThis.ReadableStream = saved;
    assert.equal((await collect(out))[0].length, 21);
  } finally {
    globalThis.ReadableStream = saved;
  }
});

test('a controller that throws errors the output with the very value thrown', async () => {
  const saved = globalThis.ReadableStream;
  const thrown = new RangeError('refused');
  const source = sourceOf([Buffer.from('abc')]);
  try {
    // A constructor whose controllers refuse every chunk.
    globalThis.ReadableStream = class extends saved {
      constructor(underlying, strategy) {
        super({
          type: underlying.type,
          pull: (controller) => underlying.pull({
            enqueue() { throw thrown; },
            close: () => controller.close(),
            error: (e) => controller.error(e),
          }),
          cancel: (reason) => underlying.cancel(reason),
        }, strategy);
      }
    };
    const out = compressStream(source);
    globalThis.ReadableStream = saved;
    const { chunks, error } = await drain(out);
    assert.deepEqual(chunks, []);
    assert.equal(error, thrown);
  } finally {
    globalThis.ReadableStream = saved;
  }
});

// A stream-like object whose reader counts the reads it serves, endlessly,
// and how many were ever pending at once.
function countingSource(chunkSize = 65536) {
  const counts = { reads: 0, pending: 0, maxPending: 0 };
  const data = pseudoRandomBytes(chunkSize);
  const stream = {
    getReader: () => ({
      read() {
        counts.reads++;
        counts.pending++;
        counts.maxPending = Math.max(counts.maxPending, counts.pending);
        return new Promise((resolve) => setImmediate(() => {
          counts.pending--;
          resolve({ done: false, value: Buffer.from(data) });
        }));
      },
    }),
  };
  return { stream, counts };
}

// Waits until `counts.reads` stops moving.
async function settledReads(counts) {
  let last = -1;
  while (counts.reads !== last) {
    last = counts.reads;
    await sleep(150);
  }
  return last;
}

// The native pipeline reads ahead into its two 16-item queues; the
// WebAssembly backend reads only when its output is pulled.
const minReadAhead = backend === 'native' ? 16 : 0;

test('back-pressure: a reader that stops reading stops the source, one read() at a time', async () => {
  for (const [transform, size] of [[compressStream, 65536]]) {
    const { stream, counts } = countingSource(size);
    const reader = transform(stream, ONE).getReader();
    await reader.read();
    const reads = await settledReads(counts);
    // Bounded by the two 16-item queues, the body's and the pump's item in
    // hand and the read in flight; the source is endless.
    assert.ok(reads > minReadAhead && reads < 16 + 16 + 8, `source read ${reads} times`);
    assert.equal(counts.maxPending, 1);
    await reader.cancel();
  }
  // Decompressing, each input chunk is one framed data chunk.
  const framedChunk = await compressorOutput([pseudoRandomBytes(65536)]);
  let first = true;
  const counts = { reads: 0 };
  const stream = {
    getReader: () => ({
      read: async () => {
        counts.reads++;
        const value = first ? framedChunk : framedChunk.subarray(10);
        first = false;
        return { done: false, value };
      },
    }),
  };
  const reader = uncompressStream(stream, ONE).getReader();
  await reader.read();
  const reads = await settledReads(counts);
  assert.ok(reads > minReadAhead && reads < 16 + 16 + 8, `source read ${reads} times`);
  await reader.cancel();
});

test('cancelling the output while no read is pending stops the pump and the body; the source stays locked', async () => {
  const block = pseudoRandomBytes(65536);
  const framed = await compressorOutput([block]);
  for (const transform of [compressStream, uncompressStream]) {
    let reads = 0;
    // Each chunk is one output chunk: a stored block, or one framed data chunk.
    const source = new ReadableStream({
      pull(controller) {
        reads++;
        const first = reads === 1 || transform === compressStream;
        controller.enqueue(Buffer.from(transform === compressStream ? block : first ? framed : framed.subarray(10)));
      },
    }, { highWaterMark: 0 });
    const reader = transform(source, ONE).getReader();
    await reader.read();
    await reader.cancel();
    const stopped = await settledReads({ get reads() { return reads; } });
    await sleep(200);
    assert.equal(reads, stopped, 'no reads after the cancel');
    assert.ok(reads < 16 + 16 + 8);
    assert.equal(source.locked, true);
  }
});

const entry = path.join(__dirname, '..', '..');

test('a source that never answers: an unread output keeps nothing alive, a cancelled read lets go', () => {
  const script = `
    const { compressStream, uncompressStream } = require(${JSON.stringify(entry)});
    const silent = () => new ReadableStream({ pull: () => new Promise(() => {}) });
    compressStream(silent());
    const reader = uncompressStream(silent()).getReader();
    reader.read().then(() => console.log('read settled'));
    setTimeout(() => reader.cancel(), 50);
  `;
  const run = spawnSync(...nodeCommand(['-e', script]), { encoding: 'utf8', timeout: 20000 });
  assert.equal(run.status, 0, run.stderr || 'did not exit');
  assert.equal(run.stdout, 'read settled\n');
});

test('pipelines in worker threads, ended and terminated mid-stream, leave the main thread working', async () => {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { compressStream, uncompressStream } = require(workerData.entry);
    const endless = () => new ReadableStream({
      pull(c) { c.enqueue(Buffer.alloc(65536, 'ab')); },
    });
    (async () => {
      const reader = uncompressStream(compressStream(endless())).getReader();
      for (let i = 0; i < 20; i++) await reader.read();
      parentPort.postMessage('streaming');
      for (;;) await reader.read();
    })();
  `;
  for (let round = 0; round < 3; round++) {
    const workers = Array.from({ length: 4 }, () => new Worker(source, { eval: true, workerData: { entry } }));
    await Promise.all(workers.map((w) => new Promise((resolve, reject) => {
      w.once('message', resolve);
      w.once('error', reject);
    })));
    await Promise.all(workers.map((w) => w.terminate()));
  }
  const data = textLike(300000);
  const back = await collect(uncompressStream(compressStream(sourceOf(split(data, 4096)))));
  assert.ok(Buffer.concat(back).equals(data));
});

test('loading the module starts no runtime threads; the first stream does',
  { skip: nativeOnly || (process.platform !== 'linux' && 'threads are counted in /proc, which is Linux only') }, () => {
  const script = `
    const fs = require('node:fs');
    const threads = () => fs.readdirSync('/proc/self/task').length;
    const before = threads();
    const m = require(${JSON.stringify(entry)});
    const loaded = threads();
    m.compressStream(new ReadableStream({ start(c) { c.close(); } }));
    setTimeout(() => console.log(JSON.stringify({ before, loaded, streaming: threads() })), 100);
  `;
  const run = spawnSync(...nodeCommand(['-e', script]), { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const { before, loaded, streaming } = JSON.parse(run.stdout);
  assert.equal(loaded, before);
  assert.ok(streaming > loaded);
});
