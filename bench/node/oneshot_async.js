'use strict';
// compress on the worker pool: how much 16 concurrent calls on 1 MiB gain
// over the same calls awaited one by one, and how many calls per second the
// JavaScript thread can issue on 1 KiB inputs when results are awaited in
// batches.
//   node bench/node/oneshot_async.js [corpus_dir]
// Targets: speed-up >= 3x with 4+ cores (the pool has 4 threads unless
// UV_THREADPOOL_SIZE says otherwise), >= 200,000 calls/s on 1 KiB.

const os = require('node:os');
const { compress } = require('../..');
const { corpus, best, mbps, rate, ratio } = require('./timing');

async function concurrency(all) {
  const MiB = 1 << 20;
  const inputs = Array.from({ length: 16 }, (_, i) => {
    const at = (i * 7 * 65536) % (all.length - MiB);
    return all.subarray(at, at + MiB);
  });
  const t = await best({
    sequential: async () => { for (const input of inputs) await compress(input); },
    concurrent: () => Promise.all(inputs.map((input) => compress(input))),
  }, { rounds: 10, seconds: 0.2 });
  const threads = Number(process.env.UV_THREADPOOL_SIZE) || 4;
  const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
  console.log(`16 x compress(1 MiB), pool of ${threads} threads on ${cores} cores`);
  console.log(`  concurrent  ${ratio(t.sequential, t.concurrent)} sequential  ` +
    `(${mbps(16 * MiB, t.concurrent)} vs ${mbps(16 * MiB, t.sequential)})`);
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
}

main();
