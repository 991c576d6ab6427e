#!/usr/bin/env node
'use strict';
// Shows the snapframe command at work on a large file made on the spot:
// compresses it (with a progress bar when stderr is a terminal), tests the
// result, decompresses it, and checks that the bytes came back. Everything
// happens in a temporary folder that is removed afterwards.
//   node examples/cli_demo.js [MiB]   (default 300)

const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const bin = path.join(__dirname, '..', 'bin', 'snapframe.js');
const mib = Number(process.argv[2]) || 300;

// Log-like lines with varying numbers: about as compressible as real logs.
function writeSample(file, bytes) {
  const words = ['GET', 'POST', 'cache', 'miss', 'hit', 'user', 'session', 'ok', 'timeout', 'served'];
  const lines = [];
  for (let i = 0; lines.length < 20000; i++) {
    lines.push(`${1700000000 + i * 37} ${words[i % 10]} /api/${words[(i * 3) % 10]}/${i % 977} ` +
      `${(i * 7919) % 100000} ms\n`);
  }
  const block = Buffer.from(lines.join(''));
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'w');
  for (let done = 0, n = 0; done < bytes; done += block.length, n++) {
    block.write(String(n).padStart(10, '0'), 0);
    fs.writeSync(fd, block);
    hash.update(block);
  }
  fs.closeSync(fd);
  return hash.digest('hex');
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'snapframe-demo-'));
try {
  const file = path.join(dir, 'sample.log');
  console.log(`making ${mib} MiB of log lines in ${dir}`);
  const digest = writeSample(file, mib << 20);
  const run = (...args) => {
    console.log(`$ snapframe ${args.map((a) => (a.startsWith(dir) ? path.relative(dir, a) : a)).join(' ')}`);
    const started = process.hrtime.bigint();
    execFileSync(process.execPath, [bin, ...args], { stdio: 'inherit' });
    return Number(process.hrtime.bigint() - started) / 1e9;
  };
  const size = fs.statSync(file).size;
  const packSeconds = run('--rm', file);
  const packed = fs.statSync(`${file}.sz`).size;
  console.log(`  ${size} -> ${packed} bytes (${((packed / size) * 100).toFixed(1)}%) in ${packSeconds.toFixed(2)} s`);
  run('-t', `${file}.sz`);
  const unpackSeconds = run('-d', `${file}.sz`);
  const same = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex') === digest;
  console.log(`  restored in ${unpackSeconds.toFixed(2)} s; bytes ${same ? 'identical' : 'DIFFERENT'}`);
  process.exitCode = same ? 0 : 1;
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
