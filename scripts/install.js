#!/usr/bin/env node
'use strict';
// npm install: use the prebuilt module when one ships for this platform and
// loads here; otherwise build from source. `npm install --build-from-source`
// (or SNAPFRAME_BUILD_FROM_SOURCE=1) always builds.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { prebuiltPath } = require('../lib/addon.js');

function prebuiltLoads(file) {
  if (!fs.existsSync(file)) return false;
  // A child process: a module that fails to load (older C library, other
  // libc) must not take this script down with it.
  const probe = spawnSync(process.execPath, ['-e', 'require(process.argv[1])', file], { stdio: 'ignore' });
  return probe.status === 0;
}

const fromSource = process.env.npm_config_build_from_source === 'true' ||
  Boolean(process.env.SNAPFRAME_BUILD_FROM_SOURCE);

if (fromSource || !prebuiltLoads(prebuiltPath())) {
  const build = spawnSync(process.execPath, [path.join(__dirname, 'build.js')], { stdio: 'inherit' });
  process.exit(build.status ?? 1);
}
