'use strict';
// The test-only module: the whole addon plus `_testing`, hooks into paths no
// public call reaches. It is built beside the module under test (build/, or
// the folder SNAPFRAME_ADDON_PATH names) by `node scripts/build.js --all`,
// and never shipped.
const fs = require('node:fs');
const path = require('node:path');

const folder = process.env.SNAPFRAME_ADDON_PATH
  ? path.dirname(path.resolve(process.env.SNAPFRAME_ADDON_PATH))
  : path.join(__dirname, '..', '..', '..', 'build');
const testingAddonPath = path.join(folder, 'snapframe_testing.node');

function loadTestingAddon() {
  if (!fs.existsSync(testingAddonPath)) {
    throw new Error(`${testingAddonPath} is missing: build it with \`node scripts/build.js --all\` (npm test does)`);
  }
  return require(testingAddonPath);
}

module.exports = { testingAddonPath, loadTestingAddon };
