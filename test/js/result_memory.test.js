'use strict';
// Results live in memory the engine frees when they are collected, so a
// synchronous loop that drops each result stays flat. (External Buffers are
// freed by finalisers that wait for the event loop, which such a loop never
// lets run.) Each loop runs in a child process of its own, measuring RSS.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile: execFileCallback, execFileSync } = require('node:child_process');
const { promisify } = require('node:util');

const execFile = promisify(execFileCallback);
const { nodeCommand } = require('./support/node_child');

const entry = path.join(__dirname, '..', '..');
// Node 26 lets its heap grow by about 110 MiB before it collects, whatever
// the loop's length: enough iterations keep that apart from a leak.
const ITERATIONS = 1000;
const SIZE = 1 << 20;

// Prints the RSS growth over the loop and the bytes the loop produced.
const loop = `
  const m = require(process.argv[1]);
  const api = process.argv[2];
  const size = ${SIZE};
  // Bytes that do not compress: every API's result is about a megabyte.
  const input = Buffer.alloc(size);
  let x = 12345;
  for (let i = 0; i < size; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    input[i] = x >>> 24;
  }
  const block = m.compressSync(input);
  const compressor = new m.Compressor();
  const call = {
    uncompressSync: () => m.uncompressSync(block),
    uncompressSyncCopy: () => m.uncompressSync(block, { copyOutputData: true }),
    compressSync: () => m.compressSync(input),
    compressorUpdate: () => compressor.update(input),
  }[api];
  for (let i = 0; i < 20; i++) call();
  const before = process.memoryUsage.rss();
  let produced = 0;
  for (let i = 0; i < ${ITERATIONS}; i++) produced += call().length;
  console.log(JSON.stringify({ growth: process.memoryUsage.rss() - before, produced }));
`;

// A sanitizer's allocator holds freed memory back on purpose; RSS says
// nothing about the addon there.
const sanitized = /asan|tsan/.test(process.env.LD_PRELOAD || '');

test('synchronous loops that drop their results keep RSS flat', { skip: sanitized }, () => {
  for (const api of ['uncompressSync', 'uncompressSyncCopy', 'compressSync', 'compressorUpdate']) {
    const out = execFileSync(...nodeCommand(['-e', loop, entry, api]), { encoding: 'utf8' });
    const { growth, produced } = JSON.parse(out);
    assert.ok(produced >= ITERATIONS * SIZE, `${api} produced ${produced} bytes`);
    // Before results were engine memory, growth was about what the loop
    // produced.
    assert.ok(growth < produced / 4, `${api}: RSS grew by ${growth} bytes over ${produced} produced`);
  }
});

// A Decompressor fed in a loop without a turn of the event loop: update
// waits for its worker while a few MiB of input are queued, so a producer
// faster than the decoder cannot pile up input. 1,000 pieces of a framed
// stream of about 1 MiB, each decoding to about 2.5 MiB.
const decompressorLoop = `
  const m = require(process.argv[1]);
  const collect = process.argv[2] === 'gc' ? globalThis.gc : () => {};
  let x = 1;
  const words = [];
  for (let size = 0; size < 2600000;) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    const word = ['alpha ', 'beta ', 'user=', 'path=/var/log/', 'GET ', '200 '][x % 6] + (x >>> 22);
    words.push(word);
    size += word.length;
  }
  const data = Buffer.from(words.join(' '));
  const c = new m.Compressor();
  const head = c.update(data);
  c.finish().then(async (rest) => {
    const piece = Buffer.concat([head, rest]);
    const d = new m.Decompressor();
    let at = 0;
    const check = (out) => {
      for (let i = 0; i < out.length;) {
        const offset = at % data.length;
        const n = Math.min(out.length - i, data.length - offset);
        if (out.compare(data, offset, offset + n, i, i + n) !== 0) throw new Error('wrong bytes at ' + at);
        i += n;
        at += n;
      }
    };
    const before = process.memoryUsage.rss();
    for (let i = 0; i < ${ITERATIONS}; i++) {
      check(d.update(piece));
      if (i % 10 === 0) collect();
    }
    const growth = process.memoryUsage.rss() - before;
    check(await d.finish());
    if (at !== data.length * ${ITERATIONS}) throw new Error('decoded ' + at + ' bytes');
    console.log(JSON.stringify({ growth, fed: piece.length * ${ITERATIONS} }));
  });
`;

test('a Decompressor fed in a synchronous loop keeps RSS flat, every byte right', { skip: sanitized }, async (t) => {
  await Promise.all(['gc', 'none'].map(async (collect) => {
    const { stdout } = await execFile(...nodeCommand(['--expose-gc', '-e', decompressorLoop, entry, collect]));
    const { growth, fed } = JSON.parse(stdout);
    t.diagnostic(`gc: ${collect}: RSS grew by ${(growth / 1048576).toFixed(0)} MiB over ${(fed / 1048576).toFixed(0)} MiB fed`);
    // Unbounded, the queued input was most of what was fed.
    assert.ok(growth < fed / 4, `gc: ${collect}: RSS grew by ${growth} bytes over ${fed} fed`);
  }));
});
