#!/usr/bin/env node
'use strict';
// npm install: use the prebuilt module when one ships for this platform and
// architecture and loads here; otherwise build from source, and where that
// cannot be done fall back to the WebAssembly backend.
// `npm install --build-from-source` (or SNAPFRAME_BUILD_FROM_SOURCE=1)
// always builds, and fails if it cannot.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { prebuiltPath } = require('../lib/addon.js');

// Loaded in a child process: a module that fails to load (older C library,
// another architecture) or ends the process as it starts must not take this
// script down with it. Returns why it does not load, or nothing.
function whyPrebuiltFails(file) {
  if (!fs.existsSync(file)) return `no prebuilt module for ${process.platform}-${process.arch}`;
  const probe = spawnSync(process.execPath, ['-e', 'require(process.argv[1])', file], { encoding: 'utf8' });
  if (probe.status === 0) return undefined;
  const reason = (probe.stderr || '').split('\n').find((line) => /Error/.test(line)) || `exit ${probe.status ?? probe.signal}`;
  return `the prebuilt module does not load here: ${reason.trim()}`;
}

// The exit code of a build from source; its output goes to the terminal.
function buildFromSource() {
  const build = spawnSync(process.execPath, [path.join(__dirname, 'build.js')], { stdio: 'inherit' });
  return build.status ?? 1;
}

const forced = process.env.npm_config_build_from_source === 'true' ||
  Boolean(process.env.SNAPFRAME_BUILD_FROM_SOURCE);
const reason = forced ? 'a build from source was asked for' : whyPrebuiltFails(prebuiltPath());

if (reason !== undefined) {
  console.log(`snapframe: ${reason}; building from source`);
  const status = buildFromSource();
  // Without a native module the package still works, on WebAssembly; only
  // a build asked for by name fails the install.
  if (status !== 0 && !forced && fs.existsSync(path.join(__dirname, '..', 'lib', 'wasm', 'snapframe.wasm'))) {
    console.log('snapframe: no native module; using the WebAssembly backend');
    process.exit(0);
  }
  process.exit(status);
}
