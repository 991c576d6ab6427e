'use strict';
// Finds and loads the native module. SNAPFRAME_ADDON_PATH, when set, names
// the only one to try (another build under test, e.g. the sanitizer run).
// Otherwise a build from source in build/ comes first: it exists only when
// one was asked for (`npm install --build-from-source`, a developer's
// checkout) or when the install found no prebuilt module that loads here.
// Then the module shipped for this platform, prebuilds/<platform>-<arch>/.
// Each is loaded to check it: one that exists but does not load (another
// architecture, an older C library) is passed over for the next.

const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
let loadedFrom;

function prebuiltPath(platform = process.platform, arch = process.arch) {
  return path.join(root, 'prebuilds', `${platform}-${arch}`, 'snapframe.node');
}

function nativeCandidates() {
  if (process.env.SNAPFRAME_ADDON_PATH) return [path.resolve(process.env.SNAPFRAME_ADDON_PATH)];
  return [path.join(root, 'build', 'snapframe.node'), prebuiltPath()];
}

// The native binding, or an Error saying for each path tried why it failed.
function loadNative() {
  const tried = [];
  for (const file of nativeCandidates()) {
    if (!fs.existsSync(file)) {
      tried.push(`${file} (not found)`);
      continue;
    }
    try {
      const binding = require(file);
      loadedFrom = file;
      return binding;
    } catch (error) {
      tried.push(`${file} (${String(error.message).split('\n')[0]})`);
    }
  }
  throw new Error(`snapframe: no native module loads on ${process.platform}-${process.arch}; tried ` +
    `${tried.join(', ')}. Build one with \`npm rebuild snapframe --build-from-source\` ` +
    '(needs CMake and a C++20 compiler)');
}

// The file loadNative() loaded, once it has.
function nativePath() {
  return loadedFrom;
}

module.exports = { loadNative, nativePath, prebuiltPath };
