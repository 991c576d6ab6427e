'use strict';
// Work cut short: worker threads that use every API and are terminated
// mid-work, and AbortSignals aborted at random moments. The process must not
// crash, and what the main thread does meanwhile must come out right.
const path = require('node:path');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const m = require('../..');
const { short, makeBase, rng, logUniformSize, sameBytes, peakRssMiB, report, sleep, tick } = require('./support');

const entry = path.join(__dirname, '..', '..');
const base = makeBase();

// Starts everything at once and keeps going until terminated.
const busyWorker = `
  const { parentPort, workerData } = require('node:worker_threads');
  const m = require(workerData.entry);
  const data = Buffer.alloc(1 << 20);
  for (let i = 0; i < data.length; i++) data[i] = (i * 7 + (i >> 9)) & 0xff;
  const framed = (() => {
    const c = new m.Compressor();
    const head = c.update(data);
    return c.finish().then((tail) => Buffer.concat([head, tail]));
  })();
  const source = (bytes) => new ReadableStream({
    start(controller) { controller.enqueue(bytes); controller.close(); },
  });
  (async () => {
    const f = await framed;
    for (let round = 0; ; round++) {
      const pending = [m.compress(data), m.uncompress(m.compressSync(data))];
      const c = new m.Compressor();
      c.update(data);
      pending.push(c.finish());
      const d = new m.Decompressor();
      d.update(f.subarray(0, f.length >> 1));
      d.update(f.subarray(f.length >> 1));
      pending.push(d.finish());
      new m.Decompressor().update(f);  // abandoned with input queued
      if (typeof m.compressStream === 'function') {
        // One thread and the compute pool, in turn.
        const options = { threads: round % 2 ? 1 : 8 };
        pending.push((async () => {
          for await (const _ of m.uncompressStream(m.compressStream(source(data), options), options)) {}
        })());
      }
      if (round === 0) parentPort.postMessage('started');
      await Promise.all(pending);
    }
  })();
`;

async function terminateWorkers(total, parallel, random) {
  let terminated = 0;
  async function one() {
    const worker = new Worker(busyWorker, { eval: true, workerData: { entry } });
    const failed = new Promise((_, reject) => worker.once('error', reject));
    await Promise.race([new Promise((resolve) => worker.once('message', resolve)), failed]);
    await sleep(random() * 30);
    await worker.terminate();
    terminated++;
  }
  // The main thread keeps compressing and checking while workers come and go.
  let stop = false;
  let mainChecks = 0;
  const mainWork = (async () => {
    while (!stop) {
      const size = logUniformSize(random, 1 << 20);
      const input = base.subarray(0, size);
      sameBytes(await m.uncompress(await m.compress(input)), input, 'main thread');
      const d = new m.Decompressor();
      const c = new m.Compressor();
      const framed = Buffer.concat([c.update(input), await c.finish()]);
      sameBytes(Buffer.concat([d.update(framed), await d.finish()]), input, 'main thread framed');
      mainChecks++;
      await tick();
    }
  })();
  for (let done = 0; done < total; done += parallel) {
    await Promise.all(Array.from({ length: Math.min(parallel, total - done) }, one));
  }
  stop = true;
  await mainWork;
  return { terminated, mainChecks };
}

function isCancelled(error) {
  return error instanceof Error && error.code === 'Cancelled' && error.message === 'AbortError';
}

// Each call resolves with the right bytes or rejects as cancelled; nothing else.
async function randomAborts(total, random) {
  let cancelled = 0;
  let resolved = 0;
  const calls = [];
  for (let i = 0; i < total; i++) {
    const size = logUniformSize(random, 4 << 20);
    const at = Math.floor(random() * (base.length - size + 1));
    const input = base.subarray(at, at + size);
    const controller = new AbortController();
    const decode = i % 2 === 1;
    const call = decode
      ? m.uncompress(m.compressSync(input), undefined, controller.signal)
      : m.compress(input, undefined, controller.signal).then((block) => m.uncompressSync(block));
    const when = random();
    if (when < 0.1) controller.abort();
    else if (when < 0.4) queueMicrotask(() => controller.abort());
    else if (when < 0.7) setImmediate(() => controller.abort());
    else setTimeout(() => controller.abort(), random() * 20);
    calls.push(call.then(
      (back) => { sameBytes(back, input, `call ${i}`); resolved++; },
      (error) => {
        if (!isCancelled(error)) throw error;
        cancelled++;
      }));
    if (i % 50 === 49) await Promise.all(calls.splice(0));
  }
  await Promise.all(calls);
  assert.equal(cancelled + resolved, total);
  return { abortCalls: total, cancelled, resolved };
}

// Inputs whose memory is resized away or transferred at a random moment
// while the call runs: each call works on the bytes the input held when it
// was made.
async function inputsPulledAway(total, random) {
  const calls = [];
  for (let i = 0; i < total; i++) {
    const size = logUniformSize(random, 4 << 20);
    const at = Math.floor(random() * (base.length - size + 1));
    const original = base.subarray(at, at + size);
    const resizable = i % 2 === 0;
    const copyOf = (bytes) => {
      const view = new Uint8Array(resizable
        ? new ArrayBuffer(bytes.length, { maxByteLength: bytes.length })
        : new ArrayBuffer(bytes.length));
      view.set(bytes);
      return view;
    };
    let call;
    if (i % 3 === 0) {
      const view = copyOf(original);
      call = m.compress(view).then((block) => sameBytes(m.uncompressSync(block), original, `compress ${i}`));
      pullAway(view.buffer, resizable, random);
    } else if (i % 3 === 1) {
      const block = m.compressSync(original);
      const view = copyOf(block);
      call = m.uncompress(view).then((back) => sameBytes(back, original, `uncompress ${i}`));
      pullAway(view.buffer, resizable, random);
    } else {
      const c = new m.Compressor();
      const head = c.update(original);
      call = c.finish().then((tail) => {
        const view = copyOf(Buffer.concat([head, tail]));
        const d = new m.Decompressor();
        const first = d.update(view);
        pullAway(view.buffer, resizable, random);
        return d.finish().then((rest) => sameBytes(Buffer.concat([first, rest]), original, `Decompressor ${i}`));
      });
    }
    calls.push(call);
    if (i % 50 === 49) await Promise.all(calls.splice(0));
  }
  await Promise.all(calls);
  return { inputsPulledAway: total };
}

function pullAway(buffer, resizable, random) {
  const act = () => (resizable ? buffer.resize(0) : structuredClone(buffer, { transfer: [buffer] }));
  const when = random();
  if (when < 0.3) act();
  else if (when < 0.6) queueMicrotask(act);
  else setTimeout(act, random() * 5);
}

// A web stream of `input` in random pieces that fails after `failAfter`
// pieces (never, when undefined), noting in `state` that it did.
function sourceOf(input, random, failAfter, state = {}) {
  let at = 0;
  let pieces = 0;
  return new ReadableStream({
    pull(controller) {
      if (pieces++ === failAfter) {
        state.failed = true;
        return controller.error(new Error(`source broke after ${failAfter}`));
      }
      if (at >= input.length) return controller.close();
      const piece = 1 + Math.floor(random() * 200000);
      controller.enqueue(input.subarray(at, at + piece));
      at += piece;
    },
  });
}

// Output streams cancelled after a random number of reads, and sources that
// fail at a random piece: the failure reaches the reader as the source's
// message; a pipeline running beside them still comes out right.
async function streamFaults(total, random) {
  let cancelled = 0;
  let sourceFailures = 0;
  for (let i = 0; i < total; i += 10) {
    const round = Array.from({ length: 10 }, async (_, k) => {
      const size = logUniformSize(random, 2 << 20);
      const input = base.subarray(0, size);
      // The one-thread bodies and the parallel ones alike.
      const threads = { threads: [1, 4, 8][(i / 10 + k) % 3] };
      if (k === 0) {
        const parts = [];
        for await (const part of m.uncompressStream(m.compressStream(sourceOf(input, random), threads), threads)) parts.push(part);
        sameBytes(Buffer.concat(parts), input, 'pipeline beside the faults');
      } else if (k % 2) {
        const output = k % 4 === 1
          ? m.compressStream(sourceOf(input, random), threads)
          : m.uncompressStream(m.compressStream(sourceOf(input, random), threads), threads);
        const reader = output.getReader();
        for (let reads = Math.floor(random() * 6); reads > 0; reads--) {
          if ((await reader.read()).done) break;
        }
        await reader.cancel();
        cancelled++;
      } else {
        const failAfter = Math.floor(random() * 8);
        const state = {};
        const source = sourceOf(input, random, failAfter, state);
        // compressStream keeps the source error's status; uncompressStream
        // reports every failure as InvalidArg.
        const [output, code] = k % 4 === 2
          ? [m.compressStream(source, threads), 'GenericFailure']
          : [m.uncompressStream(m.compressStream(source, threads), threads), 'InvalidArg'];
        try {
          for await (const _ of output) {}
        } catch (error) {
          if (!state.failed || error.code !== code || error.message !== `source broke after ${failAfter}`) {
            throw error;
          }
          sourceFailures++;
          return;
        }
        // Ending cleanly is right only for a source that closed before its failure was due.
        if (state.failed) assert.fail('a failed source ended the output as if complete');
      }
    });
    await Promise.all(round);
  }
  return { streamsCancelled: cancelled, sourceFailures };
}

(async () => {
  const random = rng(3);
  const started = Date.now();
  const workers = await terminateWorkers(short ? 40 : 200, 4, random);
  const aborts = await randomAborts(short ? 200 : 1000, random);
  const pulled = await inputsPulledAway(short ? 150 : 600, random);
  const streams = typeof m.compressStream === 'function' ? await streamFaults(short ? 100 : 1000, random) : {};
  report('faults', { ...workers, ...aborts, ...pulled, ...streams, seconds: (Date.now() - started) / 1000, peakRssMiB: peakRssMiB() });
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
