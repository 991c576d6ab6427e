'use strict';
// The process-wide task runtime outlives worker environments: it is shut
// down only with the last environment that loaded the module (the test-only
// build of it, whose hooks ask the runtime to run a task).
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { nativeOnly } = require('./support/backend');
const { testingAddonPath: entry, loadTestingAddon } = require('./support/testing_addon');

// The hooks are the native module's; a run of another backend skips these.
const hooks = nativeOnly ? null : loadTestingAddon()._testing;

function runWorker(source) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData: { entry } });
    const messages = [];
    worker.on('message', (m) => messages.push(m));
    worker.on('error', reject);
    worker.on('exit', (code) => resolve({ code, messages }));
  });
}

const workerRunsTask = `
  const { parentPort, workerData } = require('node:worker_threads');
  const m = require(workerData.entry);
  parentPort.postMessage(m._testing.runtimeRunsTask());
`;

test('the runtime runs tasks in the main thread and in workers', { skip: nativeOnly }, async () => {
  assert.equal(hooks.runtimeRunsTask(), true);
  const results = await Promise.all(Array.from({ length: 4 }, () => runWorker(workerRunsTask)));
  for (const { code, messages } of results) {
    assert.equal(code, 0);
    assert.deepEqual(messages, [true]);
  }
});

test('workers ending, one after another and all at once, leave the runtime to the main thread', { skip: nativeOnly }, async () => {
  for (let round = 0; round < 3; round++) {
    await runWorker(workerRunsTask);
    assert.equal(hooks.runtimeRunsTask(), true);
  }
  const busy = `
    const { parentPort, workerData } = require('node:worker_threads');
    require(workerData.entry);
    parentPort.postMessage('loaded');
    setInterval(() => {}, 1000);
  `;
  const workers = Array.from({ length: 4 }, () => new Worker(busy, { eval: true, workerData: { entry } }));
  await Promise.all(workers.map((w) => new Promise((resolve) => w.once('message', resolve))));
  await Promise.all(workers.map((w) => w.terminate()));
  assert.equal(hooks.runtimeRunsTask(), true);
});
