'use strict';
// A short tour of every API, for a run under LeakSanitizer: whatever the
// addon allocates must be freed by the time the process exits. Abandoned
// Decompressors and a worker that exits mid-work are part of the tour.
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const m = require('../..');
const { makeBase, sameBytes, sleep } = require('./support');

(async () => {
  const data = makeBase(1 << 20);
  for (const n of [0, 1, 5000, 70000, data.length]) {
    const input = data.subarray(0, n);
    sameBytes(m.uncompressSync(m.compressSync(input)), input, 'sync');
    sameBytes(await m.uncompress(await m.compress(input)), input, 'async');
    const c = new m.Compressor();
    const framed = Buffer.concat([c.update(input), await c.finish()]);
    const d = new m.Decompressor();
    sameBytes(Buffer.concat([d.update(framed), await d.finish()]), input, 'framed');
    new m.Decompressor().update(framed);  // never finished
    try { m.uncompressSync(framed); } catch {}
    await m.uncompress(Buffer.from([0x05, 0x00])).catch(() => {});
    const bad = new m.Decompressor();
    try { bad.update(Buffer.from('not a stream')); await bad.finish(); } catch {}
  }
  const controller = new AbortController();
  const calls = Array.from({ length: 16 }, () => m.compress(data, undefined, controller.signal).catch(() => {}));
  controller.abort();
  await Promise.all(calls);
  if (typeof m.compressStream === 'function') {
    const source = new ReadableStream({ start(s) { s.enqueue(data); s.close(); } });
    for await (const _ of m.uncompressStream(m.compressStream(source))) {}
  }
  const worker = new Worker(`
    const m = require(${JSON.stringify(path.join(__dirname, '..', '..'))});
    const data = Buffer.alloc(1 << 20, 3);
    new m.Decompressor().update(m.compressSync(data));
    for (;;) m.compress(data), m.compressSync(data);
  `, { eval: true });
  await sleep(200);
  await worker.terminate();
  console.log('leak tour done');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
