'use strict';
// Finds and loads the native module. Order: SNAPFRAME_ADDON_PATH (another
// build, e.g. the sanitizer run), a build from source in build/, then the
// prebuilt module shipped for this platform.

const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');

function prebuiltPath(platform = process.platform, arch = process.arch) {
  return path.join(root, 'prebuilds', `${platform}-${arch}`, 'snapframe.node');
}

function candidates() {
  if (process.env.SNAPFRAME_ADDON_PATH) return [path.resolve(process.env.SNAPFRAME_ADDON_PATH)];
  return [path.join(root, 'build', 'snapframe.node'), prebuiltPath()];
}

function load() {
  const found = candidates().find((file) => fs.existsSync(file));
  if (!found) {
    throw new Error(`snapframe: no native module for ${process.platform}-${process.arch}; ` +
      'build one with `npm rebuild snapframe` (needs cmake and a C++20 compiler)');
  }
  return require(found);
}

module.exports = { load, prebuiltPath };
