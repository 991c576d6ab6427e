'use strict';
// 100,000 iterations of each API with forced collections: resident memory
// and process.memoryUsage().external must stay flat after a warm-up.
// Synchronous APIs run without turning the event loop, as a tight loop in a
// program would. Run with --expose-gc.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const m = require('../..');
const { short, makeBase, sameBytes, mib, report, tick } = require('./support');

if (typeof global.gc !== 'function') {
  console.error('run with --expose-gc');
  process.exit(2);
}

// The short form's warm-up must still reach the plateau: uncompress's RSS
// climbs for about 10,000 calls with 64 in flight.
const ITERATIONS = short ? 40000 : 100000;
const WARM_UP = (ITERATIONS * 2) / 5;
const GC_EVERY = 1000;
const BATCH = 64;  // calls in flight at once for the asynchronous APIs
const GROWTH_LIMIT = 0.05;
// Tiny baselines make a percentage meaningless; growth below this passes.
const SLACK = 2 << 20;

const base = makeBase(1 << 20);
// Small results are copied, larger ones handed over: cover both.
const inputs = [16, 1000, 5000, 20000, 70000].map((n, i) => base.subarray(i * 100000, i * 100000 + n));
const blocks = inputs.map((input) => m.compressSync(input));

async function settle() {
  for (let i = 0; i < 3; i++) {
    await tick();
    global.gc();
  }
}

function sample() {
  const { rss, external } = process.memoryUsage();
  return { rss, external };
}

const apis = {
  compressSync: { sync: true, run: (i) => m.compressSync(inputs[i % 5]) },
  uncompressSync: { sync: true, run: (i) => m.uncompressSync(blocks[i % 5]) },
  compress: { run: (i) => m.compress(inputs[i % 5]) },
  uncompress: { run: (i) => m.uncompress(blocks[i % 5]) },
  Compressor: {
    run: (i) => {
      const c = new m.Compressor();
      c.update(inputs[i % 5]);
      return c.finish();
    },
  },
  Decompressor: {
    run: (i) => {
      const d = new m.Decompressor();
      d.update(framedInputs[i % 5]);
      return d.finish();
    },
  },
};

let framedInputs;
const failures = [];  // every API is measured before the verdict

async function measure(name, { sync, run }) {
  let start;
  const trail = [];  // RSS after each tenth, to tell a leak from a plateau
  const started = Date.now();
  for (let i = 0; i < ITERATIONS;) {
    if (sync) {
      for (const end = i + GC_EVERY; i < end; i++) run(i);
      global.gc();
    } else {
      for (const end = i + GC_EVERY; i < end;) {
        const n = Math.min(BATCH, end - i);
        await Promise.all(Array.from({ length: n }, (_, k) => run(i + k)));
        i += n;
      }
      global.gc();
    }
    if (i % (ITERATIONS / 10) === 0) trail.push([mib(process.memoryUsage().rss), mib(process.memoryUsage().heapTotal)]);
    if (i === WARM_UP) {
      await settle();
      start = sample();
    }
  }
  await settle();
  const end = sample();
  const growth = (key) => (end[key] - start[key]) / start[key];
  const figures = {
    api: name,
    iterations: ITERATIONS,
    seconds: (Date.now() - started) / 1000,
    rssMiB: [mib(start.rss), mib(end.rss)],
    externalMiB: [mib(start.external), mib(end.external)],
    rssTrailMiB: trail,
    rssGrowth: Number(growth('rss').toFixed(4)),
    externalGrowth: Number(growth('external').toFixed(4)),
  };
  report('leaks', figures);
  for (const key of ['rss', 'external']) {
    if (end[key] - start[key] > SLACK && growth(key) > GROWTH_LIMIT) {
      failures.push(`${name}: ${key} grew ${(growth(key) * 100).toFixed(1)}% after warm-up`);
    }
  }
}

(async () => {
  framedInputs = await Promise.all(inputs.map(async (input) => {
    const c = new m.Compressor();
    return Buffer.concat([c.update(input), await c.finish()]);
  }));
  // The checks mean something only if the calls work.
  for (let i = 0; i < 5; i++) {
    sameBytes(m.uncompressSync(blocks[i]), inputs[i], 'uncompressSync');
    const d = new m.Decompressor();
    sameBytes(Buffer.concat([d.update(framedInputs[i]), await d.finish()]), inputs[i], 'Decompressor');
  }
  const only = process.argv.find((arg) => arg.startsWith('--api='));
  if (only) {
    await measure(only.slice(6), apis[only.slice(6)]);
    assert.deepEqual(failures, []);
    return;
  }
  // One process per API, so that one API's memory is not another's baseline.
  // Few malloc arenas: with one per thread (glibc's default, up to 8 per
  // core) RSS creeps for a long while as each Decompressor thread touches
  // another arena, which hides what is being looked for here; valgrind
  // covers the default allocator.
  const env = { ...process.env, MALLOC_ARENA_MAX: process.env.MALLOC_ARENA_MAX || '2' };
  const failed = [];
  for (const name of Object.keys(apis)) {
    const args = [...process.execArgv, __filename, `--api=${name}`, ...(short ? ['--short'] : [])];
    const child = spawnSync(process.execPath, args, { stdio: 'inherit', env });
    if (child.status !== 0) failed.push(name);
  }
  assert.deepEqual(failed, []);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
