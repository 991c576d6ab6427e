#!/usr/bin/env node
'use strict';
// Round-trips a file through compressSync/uncompressSync and prints the
// sizes and the speed of each direction.
//   node examples/roundtrip.js [file]   (default: 8 MB of text made here)

const fs = require('node:fs');
const path = require('node:path');
const { setImmediate: tick } = require('node:timers/promises');
const { compressSync, uncompressSync } = require('..');

// Log-like lines: repeated words and fields with varying numbers, so the
// data compresses about as well as ordinary text does.
function madeUpText(bytes) {
  const words = ['request', 'served', 'cache', 'miss', 'user', 'session', 'timeout', 'ok', 'GET', 'POST'];
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line = `${1700000000 + i * 37} ${words[i % 7]} /${words[(i * 3) % 10]}/${i % 977} ` +
      `${words[(i * 5) % 10]} ${(i * 7919) % 100000} ms\n`;
    lines.push(line);
    size += line.length;
  }
  return Buffer.from(lines.join('')).subarray(0, bytes);
}

// Megabytes of input per second for `fn`, repeated for about half a second.
// Results are freed by finalisers that run between turns of the event loop,
// so the loop gets a turn every few runs.
async function speed(bytes, fn) {
  let runs = 0;
  const start = process.hrtime.bigint();
  let seconds = 0;
  do {
    for (let i = 0; i < 8; i++) fn();
    runs += 8;
    await tick();
    seconds = Number(process.hrtime.bigint() - start) / 1e9;
  } while (seconds < 0.5);
  return (bytes * runs) / seconds / 1e6;
}

const file = process.argv[2];
const input = file ? fs.readFileSync(file) : madeUpText(8 << 20);
const compressed = compressSync(input);
const restored = uncompressSync(compressed);
if (!restored.equals(input)) {
  console.error(`${file || 'made-up text'}: round trip changed the data`);
  process.exit(1);
}

console.log(`${file ? path.basename(file) : 'made-up text'}: ${input.length} bytes -> ${compressed.length} bytes ` +
  `(${((compressed.length / Math.max(input.length, 1)) * 100).toFixed(1)}%), round trip ok`);
(async () => {
  console.log(`compress   ${(await speed(input.length, () => compressSync(input))).toFixed(0)} MB/s`);
  console.log(`decompress ${(await speed(input.length, () => uncompressSync(compressed))).toFixed(0)} MB/s`);
})();
