'use strict';
// compress on the worker pool: how much 16 concurrent calls on 1 MiB gain
// over the same calls awaited one by one, beside zlib's deflateRaw (level 1)
// on the same inputs in the same run, and how many calls per second the
// JavaScript thread can issue on 1 KiB inputs when results are awaited in
// batches. Then what a call costs the JavaScript thread: the copy of its
// input, into memory used before and into fresh memory.
//   node bench/node/oneshot_async.js [corpus_dir]
// Targets: speed-up >= 3x with 4+ cores (the pool has 4 threads unless
// UV_THREADPOOL_SIZE says otherwise) and >= zlib's, >= 200,000 calls/s on
// 1 KiB.

const os = require('node:os');
const zlib = require('node:zlib');
const { compress, compressSync } = require('../..');
const { corpus, best, mbps, rate, ratio } = require('./timing');

// What 16 calls could gain at most when each runs whole on one thread and
// the pool takes them in order: the inputs differ in how long they take, so
// the threads rarely end together, and the slowest thread's total bounds the
// run. zlib's calls come back to the JavaScript thread every 16 KiB of output
// and go back in the queue, so its threads end together.
function fifoBound(inputs, threads) {
  const cost = inputs.map((input) => {
    let least = Infinity;
    for (let round = 0; round < 20; round++) {
      const start = process.hrtime.bigint();
      compressSync(input);
      least = Math.min(least, Number(process.hrtime.bigint() - start));
    }
    return least;
  });
  const free = new Array(threads).fill(0);
  for (const c of cost) {
    const first = free.indexOf(Math.min(...free));
    free[first] += c;
  }
  return cost.reduce((a, b) => a + b, 0) / Math.max(...free);
}

async function concurrency(all) {
  const MiB = 1 << 20;
  const inputs = Array.from({ length: 16 }, (_, i) => {
    const at = (i * 7 * 65536) % (all.length - MiB);
    return all.subarray(at, at + MiB);
  });
  const deflate = (input) => new Promise((resolve, reject) => {
    zlib.deflateRaw(input, { level: 1 }, (error, out) => (error ? reject(error) : resolve(out)));
  });
  const t = await best({
    sequential: async () => { for (const input of inputs) await compress(input); },
    concurrent: () => Promise.all(inputs.map((input) => compress(input))),
    zlibSequential: async () => { for (const input of inputs) await deflate(input); },
    zlibConcurrent: () => Promise.all(inputs.map(deflate)),
  }, { rounds: 10, seconds: 0.2 });
  const threads = Number(process.env.UV_THREADPOOL_SIZE) || 4;
  const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
  console.log(`16 x compress(1 MiB), pool of ${threads} threads on ${cores} cores, load average ${os.loadavg()[0].toFixed(1)}`);
  console.log(`  concurrent  ${ratio(t.sequential, t.concurrent)} sequential  ` +
    `(${mbps(16 * MiB, t.concurrent)} vs ${mbps(16 * MiB, t.sequential)})`);
  console.log(`  at best ${fifoBound(inputs, threads).toFixed(2)}x with whole calls taken in order by ${threads} threads ` +
    `(each input's own time, one by one)`);
  console.log(`  zlib level 1: concurrent ${ratio(t.zlibSequential, t.zlibConcurrent)} sequential  ` +
    `(${mbps(16 * MiB, t.zlibConcurrent)} vs ${mbps(16 * MiB, t.zlibSequential)}); ours gains ` +
    `${((t.sequential / t.concurrent) / (t.zlibSequential / t.zlibConcurrent)).toFixed(2)}x what zlib gains`);
}

// The JavaScript thread's share of a call on 1 MiB: issuing it (its input
// is copied there, since the caller may change the array once the call has
// returned), alone and in a burst, against a plain copy of 1 MiB into memory
// used just before, into memory out of cache (an ordinary copy reads each
// line before writing it; the call's copy does not) and into fresh memory,
// whose first touch faults in every 4 KiB page.
async function callCost(all) {
  const MiB = 1 << 20;
  const input = all.subarray(0, MiB);
  const reused = Buffer.allocUnsafeSlow(MiB);
  const us = (seconds) => `${(seconds * 1e6).toFixed(0)} us`;
  const issue = async () => {
    const start = process.hrtime.bigint();
    const pending = compress(input);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    await pending;
    return seconds;
  };
  const timed = (fn) => {
    const start = process.hrtime.bigint();
    fn();
    return Number(process.hrtime.bigint() - start) / 1e9;
  };
  // Memory used long before: more than the last-level cache holds, written
  // once and then visited in turn, so each copy finds its destination out
  // of every cache, as a call's reused area mostly is.
  const cold = Array.from({ length: 64 }, () => Buffer.alloc(MiB));
  let call = Infinity;
  let copy = Infinity;
  let fresh = Infinity;
  const outOfCache = [];
  const burst = [];
  for (let round = 0; round < 50; round++) {
    call = Math.min(call, await issue());
    copy = Math.min(copy, timed(() => input.copy(reused)));
    fresh = Math.min(fresh, timed(() => input.copy(Buffer.allocUnsafeSlow(MiB))));
    outOfCache.push(timed(() => input.copy(cold[round % cold.length])));
  }
  // Sixteen calls issued at once, as the concurrent run does: their areas
  // were used by other calls before and are mostly out of cache.
  const inputs = Array.from({ length: 16 }, (_, i) => all.subarray((i * 7 * 65536) % (all.length - MiB)).subarray(0, MiB));
  for (let round = 0; round < 20; round++) {
    const start = process.hrtime.bigint();
    const pending = inputs.map((data) => compress(data));
    burst.push(Number(process.hrtime.bigint() - start) / 1e9 / inputs.length);
    await Promise.all(pending);
  }
  const median = (list) => list.sort((a, b) => a - b)[list.length >> 1];
  console.log(`one call on 1 MiB costs the JavaScript thread ${us(call)} alone, ${us(median(burst))} each in a burst of 16 ` +
    `(median); copying 1 MiB takes ${us(copy)} into memory used just before, ${us(median(outOfCache))} into memory ` +
    `out of cache (median), ${us(fresh)} into fresh memory`);
}

async function callRate(all) {
  const input = all.subarray(0, 1024);
  for (const batch of [64, 1024]) {
    const t = await best({
      calls: () => {
        const pending = new Array(batch);
        for (let i = 0; i < batch; i++) pending[i] = compress(input);
        return Promise.all(pending);
      },
    }, { rounds: 10, seconds: 0.1 });
    console.log(`  compress(1 KiB), awaited in batches of ${String(batch).padEnd(5)} ${rate(t.calls / batch)}`);
  }
}

async function main() {
  const all = Buffer.concat(corpus(process.argv[2]).map((f) => f.data));
  console.log('# one-shot, on the worker pool');
  await concurrency(all);
  console.log('call rate');
  await callRate(all);
  await callCost(all);
}

main();
