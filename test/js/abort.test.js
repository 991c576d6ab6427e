'use strict';
// Cancelling through a signal: only work still queued is cancelled; the
// handler is stored as the signal's onabort and reads its task list back off
// the signal, which it recognises by a type tag.
const test = require('node:test');
const assert = require('node:assert/strict');
const { promisify } = require('node:util');
const pbkdf2 = promisify(require('node:crypto').pbkdf2);
const snapframe = require('../..');
const { compress, uncompress, compressSync } = snapframe;
const { pseudoRandomBytes } = require('./support/cases');

const POOL_THREADS = Number(process.env.UV_THREADPOOL_SIZE) || 4;
const text = Buffer.from('some text that compresses well enough, '.repeat(4));
const block = compressSync(text);

// Occupies every pool thread for a good while (a key derivation of about
// a tenth of a second here, which shares the pool); what is queued after
// these waits until one of them is done. Codec work would not do: a call
// copies its input first, and copying the inputs of long jobs takes the
// JavaScript thread about as long as the first job runs.
function occupyPool() {
  return Promise.all(Array.from({ length: POOL_THREADS }, () => pbkdf2(text, 'salt', 300000, 32, 'sha256')));
}

function isAbortError(error) {
  assert.ok(error instanceof Error);
  assert.equal(error.message, 'AbortError');
  assert.equal(error.name, 'AbortError');
  assert.equal(error.code, 'Cancelled');
  return true;
}

test('aborting while the work is queued rejects with AbortError', async () => {
  const busy = occupyPool();
  const controller = new AbortController();
  const calls = [
    compress(text, undefined, controller.signal),
    uncompress(block, undefined, controller.signal),
    uncompress(block, { asBuffer: false }, controller.signal),
  ];
  controller.abort();
  for (const call of calls) await assert.rejects(call, isAbortError);
  await busy;
});

test('aborting after the work finished, or once it runs, leaves the result', async () => {
  const finished = new AbortController();
  const done = await compress(text, undefined, finished.signal);
  finished.abort();
  assert.deepEqual(done, block);

  const running = new AbortController();
  const big = pseudoRandomBytes(16 << 20, 5);
  const call = compress(big, undefined, running.signal);
  // Queued behind the call on the same pool, whose queue is first in, first
  // out: once this is done, a pool thread has taken the call up (a fixed
  // wait was sometimes too short on a loaded machine). The WebAssembly
  // backend runs the call in an immediate instead, which comes before one
  // queued after it.
  await pbkdf2(text, 'salt', 1, 32, 'sha256');
  await new Promise(setImmediate);
  running.abort();
  assert.deepEqual(await uncompress(await call), big);
});

test('an already aborted signal has no effect', async () => {
  const controller = new AbortController();
  controller.abort();
  assert.deepEqual(await compress(text, undefined, controller.signal), block);
  assert.deepEqual(await uncompress(block, null, controller.signal), text);
});

test('undefined and null mean no signal', async () => {
  for (const signal of [undefined, null]) {
    assert.deepEqual(await compress(text, undefined, signal), block);
  }
});

test('one signal serves several calls, including ones made after another settled', async () => {
  const controller = new AbortController();
  const first = await compress(text, undefined, controller.signal);
  assert.deepEqual(first, block);
  const busy = occupyPool();
  const later = [
    compress(text, undefined, controller.signal),
    uncompress(block, undefined, controller.signal),
  ];
  controller.abort();
  for (const call of later) await assert.rejects(call, isAbortError);
  await busy;
});

test('the module handler replaces whatever onabort held', async () => {
  const controller = new AbortController();
  const mine = () => {};
  controller.signal.onabort = mine;
  await compress(text, undefined, controller.signal);
  assert.notEqual(controller.signal.onabort, mine);
  assert.equal(typeof controller.signal.onabort, 'function');
  assert.equal(controller.signal.onabort.name, 'onabort');
});

test('a plain object is accepted as a signal; calling its onabort cancels', async () => {
  const signal = { note: 'plain' };
  const busy = occupyPool();
  const call = compress(text, undefined, signal);
  assert.equal(typeof signal.onabort, 'function');
  assert.equal(signal.onabort(), undefined);
  await assert.rejects(call, isAbortError);
  await busy;
  // Settled entries are skipped on a later abort.
  assert.equal(signal.onabort(), undefined);
});

test('signals that cannot carry a task list are refused at the call', () => {
  for (const signal of [42, 'signal', true, 10n, Symbol('s')]) {
    for (const fn of [compress, uncompress]) {
      assert.throws(() => fn(block, undefined, signal),
        { code: 'InvalidArg', message: 'Wrap AbortSignal failed' }, String(signal));
    }
  }
});

test('the handler refuses a this that is not one of our signals', async () => {
  const signal = {};
  await compress(text, undefined, signal);
  for (const self of [undefined, {}, new AbortController().signal, 7]) {
    assert.throws(() => signal.onabort.call(self),
      { code: 'InvalidArg', message: 'Unwrap SignalTaskList from AbortSignal failed' });
  }
});

test("an object carrying another native attachment is refused and keeps it", async (t) => {
  if (typeof snapframe.Compressor !== 'function') {
    t.skip('no other wrapped object available');
    return;
  }
  // A Compressor carries native state of its own, under another type tag.
  const foreign = new snapframe.Compressor();
  assert.throws(() => compress(text, undefined, foreign), {
    code: 'InvalidArg',
    message: 'Wrap AbortSignal failed: the object already carries a native attachment of another module',
  });
  assert.equal(Object.hasOwn(foreign, 'onabort'), false);
  foreign.update('still works');
  assert.ok(Buffer.isBuffer(await foreign.finish()));
});
