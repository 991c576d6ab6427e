'use strict';
// compress and uncompress: the same results and texts as the sync pair, with
// argument errors thrown at the call and codec errors rejecting the promise.
const test = require('node:test');
const assert = require('node:assert/strict');
const { compress, uncompress, compressSync, uncompressSync } = require('../..');
const { WRONG_DATA_TYPE, wrongDataValues, corpusFiles, pseudoRandomBytes } = require('./support/cases');

test('both return promises and round-trip bytes and strings', async () => {
  const inputs = ['', 'abc', 'grüße 😀', new Uint8Array(0), Buffer.alloc(4096, 1),
    pseudoRandomBytes(5000), pseudoRandomBytes(1 << 20, 3)];
  for (const data of inputs) {
    const pending = compress(data);
    assert.ok(pending instanceof Promise);
    const block = await pending;
    assert.ok(Buffer.isBuffer(block));
    assert.deepEqual(block, compressSync(data));
    for (const options of [undefined, null, {}, { copyOutputData: true }]) {
      assert.deepEqual(await uncompress(block, options), Buffer.from(data));
    }
    assert.deepEqual(await compress(data, { copyOutputData: true }), block);
  }
  assert.equal(await uncompress(await compress('text'), { asBuffer: false }), 'text');
});

test('the corpus round-trips through the pool', async () => {
  const files = corpusFiles();
  const blocks = await Promise.all(files.map(([, data]) => compress(data)));
  const back = await Promise.all(blocks.map((block) => uncompress(block)));
  files.forEach(([name, data], i) => assert.deepEqual(back[i], data, name));
});

test('argument errors are thrown at the call, not as rejections', () => {
  for (const fn of [compress, uncompress]) {
    for (const [label, value] of wrongDataValues) {
      assert.throws(() => fn(value), { code: 'InvalidArg', message: WRONG_DATA_TYPE }, label);
    }
  }
  assert.throws(() => uncompress('x', { asBuffer: null }),
    { code: 'BooleanExpected', message: / on DecOptions\.asBuffer$/ });
  assert.throws(() => compress('x', { copyOutputData: 1 }),
    { code: 'BooleanExpected', message: / on EncOptions\.copyOutputData$/ });
  const thrown = new Error('getter');
  assert.throws(() => compress(new Uint8Array(4), { get copyOutputData() { throw thrown; } }),
    (error) => error === thrown);
});

test('codec failures reject with GenericFailure and the sync texts', async () => {
  const rows = [
    [Buffer.alloc(0), undefined],
    [Buffer.from([0x80]), undefined],
    [Buffer.from([0xff, 0xff, 0xff, 0xff, 0x0f]), undefined],
    [Buffer.from([0x05, 0x00, 0x61, 0x01, 0x05]), undefined],
    [compressSync(Buffer.from([0xff])), { asBuffer: false }],
    [compressSync(Buffer.from([0xe2, 0x82])), { asBuffer: false }],
  ];
  for (const [block, options] of rows) {
    let expected;
    try { uncompressSync(block, options); } catch (error) { expected = error; }
    await assert.rejects(uncompress(block, options), (error) => {
      assert.ok(error instanceof Error);
      assert.equal(error.code, 'GenericFailure');
      assert.equal(error.message, expected.message);
      return true;
    });
  }
  await assert.rejects(uncompress(Buffer.alloc(0)),
    { code: 'GenericFailure', message: 'snappy: corrupt input (empty)' });
});

test('a view into a larger buffer is read as its visible bytes on the worker', async () => {
  const backing = pseudoRandomBytes(10000, 9);
  const view = new Uint8Array(backing.buffer, backing.byteOffset + 100, 5000);
  assert.deepEqual(await uncompress(await compress(view)), Buffer.from(view));
  const empty = new Uint8Array(backing.buffer, backing.byteOffset + 10, 0);
  assert.deepEqual(await compress(empty), Buffer.from([0]));
});

test('many calls in flight at once each settle with their own result', async () => {
  const inputs = Array.from({ length: 2000 }, (_, i) =>
    i % 3 === 0 ? `message number ${i} `.repeat(i % 50) : pseudoRandomBytes(i * 7, i + 1));
  const blocks = await Promise.all(inputs.map((data) => compress(data)));
  const back = await Promise.all(blocks.map((block, i) =>
    uncompress(block, typeof inputs[i] === 'string' ? { asBuffer: false } : undefined)));
  inputs.forEach((data, i) => {
    if (typeof data === 'string') assert.equal(back[i], data);
    else assert.deepEqual(back[i], data);
  });
});

test('results kept across collections stay intact while later calls reuse the memory of dropped ones', async () => {
  const v8 = require('node:v8');
  const vm = require('node:vm');
  const { setImmediate: tick } = require('node:timers/promises');
  v8.setFlagsFromString('--expose-gc');
  const collect = vm.runInNewContext('gc');
  const kept = [];
  for (let wave = 0; wave < 6; wave++) {
    // Incompressible inputs fill their output room, repeated text leaves most of it.
    const inputs = Array.from({ length: 8 }, (_, i) => (i % 2
      ? pseudoRandomBytes((256 << 10) + i, wave * 8 + i + 1)
      : Buffer.from(`wave ${wave} input ${i} `.repeat(20000))));
    const blocks = await Promise.all(inputs.map((data) => compress(data)));
    if (wave % 2 === 0) kept.push(...blocks.map((block, i) => [block, inputs[i]]));
    collect();
    await tick();  // the dropped results' finalisers run on the event loop
    await tick();
  }
  for (const [block, data] of kept) assert.deepEqual(block, compressSync(data));
});

test('a worker terminated with calls in flight leaves the main thread working', async () => {
  const { Worker } = require('node:worker_threads');
  const path = require('node:path');
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const m = require(workerData.entry);
    const data = Buffer.alloc(1 << 20, 3);
    for (let i = 0; i < 64; i++) {
      const signal = {};
      m.compress(data, undefined, signal)
        .then((block) => m.uncompress(block, undefined, signal))
        .catch((error) => { if (error.code !== 'Cancelled') throw error; });
      if (i % 8 === 0) signal.onabort();
    }
    parentPort.postMessage('queued');
  `;
  for (let round = 0; round < 3; round++) {
    const worker = new Worker(source, { eval: true, workerData: { entry: path.join(__dirname, '..', '..') } });
    const failed = new Promise((resolve) => worker.once('error', resolve));
    await new Promise((resolve) => worker.once('message', resolve));
    await worker.terminate();
    assert.equal(await Promise.race([failed, 'no error']), 'no error');
    assert.deepEqual(await uncompress(await compress('main goes on')), Buffer.from('main goes on'));
  }
});

test('bytes taken away while the call reads its options or signal are not read on the pool', async () => {
  const fill = (view) => { for (let i = 0; i < view.length; i++) view[i] = i * 7; return view; };
  const shrinkers = [
    ['transferred away', () => {
      const view = fill(new Uint8Array(1 << 20));
      return [view, () => structuredClone(view.buffer, { transfer: [view.buffer] }), Buffer.alloc(0)];
    }],
    ['resized to a few bytes', () => {
      const buffer = new ArrayBuffer(8 << 20, { maxByteLength: 8 << 20 });
      const view = fill(new Uint8Array(buffer));
      return [view, () => buffer.resize(5), Buffer.from([0, 7, 14, 21, 28])];
    }],
  ];
  const ways = [
    ['option getter', (view, shrink) => compress(view, { get copyOutputData() { shrink(); return undefined; } })],
    ['onabort setter', (view, shrink) => compress(view, undefined, { set onabort(handler) { shrink(); } })],
  ];
  for (const [label, make] of shrinkers) {
    for (const [way, call] of ways) {
      const [view, shrink, left] = make();
      assert.deepEqual(await call(view, shrink), compressSync(left), `${label}, ${way}`);
    }
  }
});

test('the input is the bytes it held at the call, whatever happens to its memory after', async () => {
  const fill = (view) => { for (let i = 0; i < view.length; i++) view[i] = (i * 7) & 0xff; return view; };
  const expected = fill(new Uint8Array(8 << 20));
  const block = compressSync(expected);
  // Each returns the view a call is made with and what is then done to it.
  const afterwards = [
    ['shrunk to nothing', () => {
      const buffer = new ArrayBuffer(8 << 20, { maxByteLength: 8 << 20 });
      return [fill(new Uint8Array(buffer)), () => buffer.resize(0)];
    }],
    ['transferred to an owner that is dropped', () => {
      const view = fill(new Uint8Array(8 << 20));
      return [view, () => { structuredClone(view.buffer, { transfer: [view.buffer] }); }];
    }],
    ['overwritten', () => {
      const view = fill(new Uint8Array(8 << 20));
      return [view, () => view.fill(1)];
    }],
  ];
  for (const [label, make] of afterwards) {
    const [view, change] = make();
    const pending = compress(view);
    change();
    assert.deepEqual(await pending, block, `compress, ${label}`);
    const [blockView, changeBlock] = make();
    blockView.set(block.subarray(0, blockView.length));
    const input = blockView.subarray(0, block.length);
    const decoding = uncompress(input);
    changeBlock();
    assert.deepEqual(await decoding, Buffer.from(expected), `uncompress, ${label}`);
  }
});
