'use strict';
// Results live in memory the engine frees when they are collected, so a
// synchronous loop that drops each result stays flat. (External Buffers are
// freed by finalisers that wait for the event loop, which such a loop never
// lets run.) Each loop runs in a child process of its own, measuring RSS.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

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
    const out = execFileSync(process.execPath, ['-e', loop, entry, api], { encoding: 'utf8' });
    const { growth, produced } = JSON.parse(out);
    assert.ok(produced >= ITERATIONS * SIZE, `${api} produced ${produced} bytes`);
    // Before results were engine memory, growth was about what the loop
    // produced.
    assert.ok(growth < produced / 4, `${api}: RSS grew by ${growth} bytes over ${produced} produced`);
  }
});
