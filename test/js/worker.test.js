'use strict';
// The module in several environments at once: worker threads load it while
// the main thread has it, and their exit leaves the main thread working.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const snapframe = require('../..');

const entry = path.join(__dirname, '..', '..');

function runWorker(source, workerData) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData: { entry, ...workerData } });
    const messages = [];
    worker.on('message', (m) => messages.push(m));
    worker.on('error', reject);
    worker.on('exit', (code) => resolve({ code, messages }));
  });
}

const roundTripInWorker = `
  const { parentPort, workerData } = require('node:worker_threads');
  const m = require(workerData.entry);
  const text = 'worker ' + workerData.id + ' '.repeat(workerData.id);
  const back = m.uncompressSync(m.compressSync(text), { asBuffer: false });
  parentPort.postMessage({ ok: back === text, keys: Object.keys(m) });
`;

function mainStillWorks() {
  const data = Buffer.from('main thread data '.repeat(100));
  assert.deepEqual(snapframe.uncompressSync(snapframe.compressSync(data)), data);
}

test('workers started together each get a working module of their own', async () => {
  const results = await Promise.all(
    Array.from({ length: 8 }, (_, id) => runWorker(roundTripInWorker, { id })));
  for (const { code, messages } of results) {
    assert.equal(code, 0);
    assert.equal(messages.length, 1);
    assert.ok(messages[0].ok);
    assert.deepEqual(messages[0].keys, Object.keys(snapframe));
  }
  mainStillWorks();
});

test('a worker terminated while busy with the module does not disturb the main thread', async () => {
  const busy = `
    const { parentPort, workerData } = require('node:worker_threads');
    const m = require(workerData.entry);
    const data = Buffer.alloc(1 << 20, 7);
    parentPort.postMessage('started');
    for (;;) m.uncompressSync(m.compressSync(data));
  `;
  const worker = new Worker(busy, { eval: true, workerData: { entry } });
  await new Promise((resolve) => worker.once('message', resolve));
  mainStillWorks();
  assert.equal(await worker.terminate(), 1);
  mainStillWorks();
});

test('workers that come and go in sequence keep finding the module usable', async () => {
  for (let id = 0; id < 4; id++) {
    const { code, messages } = await runWorker(roundTripInWorker, { id });
    assert.equal(code, 0);
    assert.ok(messages[0].ok);
    mainStillWorks();
  }
});
