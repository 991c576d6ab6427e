#!/usr/bin/env node
'use strict';
// Round-trips one file through compressSync/uncompressSync and prints the
// sizes and the speed of each direction.
//   node examples/roundtrip.js [file]   (default: alice29.txt of the corpus)

const fs = require('node:fs');
const path = require('node:path');
const { setImmediate: tick } = require('node:timers/promises');
const { compressSync, uncompressSync } = require('..');

function defaultFile() {
  const candidates = [
    path.join(__dirname, '..', '..', 'shared', 'corpus', 'alice29.txt'),
    '/work/shared/corpus/alice29.txt',
  ];
  return candidates.find((file) => fs.existsSync(file)) || candidates[0];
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

const file = process.argv[2] || defaultFile();
const input = fs.readFileSync(file);
const compressed = compressSync(input);
const restored = uncompressSync(compressed);
if (!restored.equals(input)) {
  console.error(`${file}: round trip changed the data`);
  process.exit(1);
}

console.log(`${path.basename(file)}: ${input.length} bytes -> ${compressed.length} bytes ` +
  `(${((compressed.length / Math.max(input.length, 1)) * 100).toFixed(1)}%), round trip ok`);
(async () => {
  console.log(`compress   ${(await speed(input.length, () => compressSync(input))).toFixed(0)} MB/s`);
  console.log(`decompress ${(await speed(input.length, () => uncompressSync(compressed))).toFixed(0)} MB/s`);
})();
