'use strict';
// References dropped on other threads are released on their own JavaScript
// thread, through the environment's CustomGC; after that environment is
// gone, a release does nothing. Driven by the retain/release pair of the
// test-only module.
const test = require('node:test');
const assert = require('node:assert/strict');
const { setImmediate: tick } = require('node:timers/promises');
const { Worker } = require('node:worker_threads');
const { collectGarbage } = require('./support/cases');
const { nativeOnly } = require('./support/backend');
const { testingAddonPath: entry, loadTestingAddon } = require('./support/testing_addon');

// The hooks are the native module's; a run of another backend skips these.
const hooks = nativeOnly ? null : loadTestingAddon()._testing;

// Retains a fresh object and returns its id with a weak handle to it.
function retainFresh() {
  const target = { payload: new Array(1000).fill('x') };
  return { id: hooks.retain(target), weak: new WeakRef(target) };
}

// The object is collectable once its reference is gone; a queued release
// needs a turn or two of the event loop before it is.
async function isCollected(weak) {
  for (let i = 0; i < 5; i++) {
    await tick();
    collectGarbage();
    await tick();
    if (weak.deref() === undefined) return true;
  }
  return false;
}

test('a retained value stays alive until it is released', { skip: nativeOnly }, async () => {
  const { id, weak } = retainFresh();
  assert.equal(await isCollected(weak), false);
  assert.equal(hooks.release(id, false), true);
  assert.equal(await isCollected(weak), true);
  assert.equal(hooks.release(id, false), false);
});

test('a release on a native thread reaches the owning thread', { skip: nativeOnly }, async () => {
  const refs = Array.from({ length: 50 }, retainFresh);
  for (const { id } of refs) assert.equal(hooks.release(id, true), true);
  for (const { weak } of refs) assert.equal(await isCollected(weak), true);
});

function startWorker(source, workerData) {
  const worker = new Worker(source, { eval: true, workerData: { entry, ...workerData } });
  const exited = new Promise((resolve, reject) => {
    worker.on('error', reject);
    worker.on('exit', resolve);
  });
  return { worker, exited };
}

test('a release on a worker thread reaches the main thread', { skip: nativeOnly }, async () => {
  const refs = Array.from({ length: 20 }, retainFresh);
  const { worker, exited } = startWorker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const { _testing } = require(workerData.entry);
    parentPort.postMessage(workerData.ids.map((id) => _testing.release(id, false)));
  `, { ids: refs.map((r) => r.id) });
  const [released] = await Promise.all([new Promise((r) => worker.once('message', r)), exited]);
  assert.ok(released.every(Boolean));
  for (const { weak } of refs) assert.equal(await isCollected(weak), true);
});

test('a value retained by a worker is released on the worker, from the main thread', { skip: nativeOnly }, async () => {
  const { worker, exited } = startWorker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const v8 = require('node:v8');
    const vm = require('node:vm');
    const { setImmediate: tick } = require('node:timers/promises');
    const { _testing } = require(workerData.entry);
    v8.setFlagsFromString('--expose-gc');
    const collect = vm.runInNewContext('gc');
    let weak;
    (() => { const target = {}; weak = new WeakRef(target); parentPort.postMessage(_testing.retain(target)); })();
    parentPort.once('message', async () => {
      for (let i = 0; i < 5 && weak.deref() !== undefined; i++) { await tick(); collect(); await tick(); }
      parentPort.postMessage(weak.deref() === undefined);
    });
  `, {});
  const id = await new Promise((r) => worker.once('message', r));
  assert.equal(hooks.release(id, false), true);
  worker.postMessage('released');
  assert.equal(await new Promise((r) => worker.once('message', r)), true);
  await exited;
});

test('releasing after the owning worker is gone does nothing', { skip: nativeOnly }, async () => {
  const { worker, exited } = startWorker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const { _testing } = require(workerData.entry);
    parentPort.postMessage([_testing.retain({}), _testing.retain({})]);
  `, {});
  const ids = await new Promise((r) => worker.once('message', r));
  assert.equal(await exited, 0);
  assert.equal(hooks.release(ids[0], false), true);
  assert.equal(hooks.release(ids[1], true), true);
});
