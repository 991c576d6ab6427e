#!/usr/bin/env node
'use strict';
// Runs the JavaScript tests once per backend: the same files, the backend
// chosen through SNAPFRAME_BACKEND. Tests of what only the native module
// has skip themselves on the other (support/backend.js).
//
//   node test/js/run.js [backend ...] [-- node --test arguments]

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');

const BACKENDS = [
  { name: 'native', present: () => true },
  { name: 'wasm', present: () => fs.existsSync(path.join(root, 'lib', 'wasm', 'snapframe.wasm')) },
];

const args = process.argv.slice(2);
const split = args.indexOf('--');
const names = split < 0 ? args : args.slice(0, split);
const extra = split < 0 ? [] : args.slice(split + 1);
const files = fs.readdirSync(__dirname).filter((name) => name.endsWith('.test.js')).sort()
  .map((name) => path.join(__dirname, name));

let failed = false;
for (const { name, present } of BACKENDS) {
  if (names.length > 0 && !names.includes(name)) continue;
  if (!present()) {
    console.log(`--- ${name} backend: not built, its run is skipped (node scripts/build_wasm.js builds it)`);
    continue;
  }
  console.log(`--- ${name} backend`);
  const run = spawnSync(process.execPath, ['--test', ...extra, ...files],
    { stdio: 'inherit', env: { ...process.env, SNAPFRAME_BACKEND: name } });
  if (run.status !== 0) failed = true;
}
process.exit(failed ? 1 : 0);
