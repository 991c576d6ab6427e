'use strict';
// Which native module the package loads: each candidate is loaded to check
// it, one that does not load is passed over, and when none loads the error
// says for each path why.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { nativePath } = require('../../lib/addon.js');
const { nativeOnly } = require('./support/backend');
const { nodeCommand } = require('./support/node_child');

const root = path.join(__dirname, '..', '..');
const platformDir = `${process.platform}-${process.arch}`;
require('../..');  // so that nativePath() names the module under test

// The package's JavaScript in a fresh folder, with the given native files.
function packageWith(t, natives) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'snapframe-loading-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.copyFileSync(path.join(root, 'index.js'), path.join(dir, 'index.js'));
  fs.cpSync(path.join(root, 'lib'), path.join(dir, 'lib'), { recursive: true });
  for (const [relative, source] of Object.entries(natives)) {
    const file = path.join(dir, relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    if (Buffer.isBuffer(source)) fs.writeFileSync(file, source);
    else fs.copyFileSync(source, file);
  }
  return dir;
}

// Native loading only, unless `backend` says otherwise ('' lets the entry
// choose, falling back to WebAssembly).
function loadIn(dir, backend = 'native') {
  const script = `
    const s = require(process.argv[1]);
    const data = Buffer.from('loaded '.repeat(100));
    if (!s.uncompressSync(s.compressSync(data)).equals(data)) process.exit(2);
    console.log(s.backend === 'native' ? require(process.argv[1] + '/lib/addon.js').nativePath() : s.backend);`;
  const env = { ...process.env, SNAPFRAME_BACKEND: backend };
  delete env.SNAPFRAME_ADDON_PATH;
  return spawnSync(...nodeCommand(['-e', script, dir]), { encoding: 'utf8', env });
}

const notAModule = Buffer.from('not a shared object');

test('a module that does not load is passed over for the prebuilt one', { skip: nativeOnly }, (t) => {
  const dir = packageWith(t, {
    'build/snapframe.node': notAModule,
    [`prebuilds/${platformDir}/snapframe.node`]: nativePath(),
  });
  const run = loadIn(dir);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout.trim(), path.join(dir, 'prebuilds', platformDir, 'snapframe.node'));
});

test('a build from source, when there is one that loads, comes before the prebuilt module', { skip: nativeOnly }, (t) => {
  const dir = packageWith(t, {
    'build/snapframe.node': nativePath(),
    [`prebuilds/${platformDir}/snapframe.node`]: notAModule,
  });
  const run = loadIn(dir);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout.trim(), path.join(dir, 'build', 'snapframe.node'));
});

test('when nothing loads, the error names every path tried and why it failed', { skip: nativeOnly }, (t) => {
  const dir = packageWith(t, { 'build/snapframe.node': notAModule });
  const run = loadIn(dir);
  assert.notEqual(run.status, 0);
  const message = run.stderr.split('\n').find((line) => line.startsWith('Error: snapframe: no native module loads'));
  assert.ok(message, run.stderr);
  assert.ok(message.includes(`on ${platformDir}`), message);
  assert.ok(message.includes(`${path.join(dir, 'build', 'snapframe.node')} (`), message);
  assert.ok(message.includes(`${path.join(dir, 'prebuilds', platformDir, 'snapframe.node')} (not found)`), message);
});

const wasmBuilt = fs.existsSync(path.join(root, 'lib', 'wasm', 'snapframe.wasm'));
test('when no native module loads the entry falls back to WebAssembly by itself',
  { skip: nativeOnly || (!wasmBuilt && 'the WebAssembly module is not built') }, (t) => {
    const dir = packageWith(t, { 'build/snapframe.node': notAModule });
    fs.copyFileSync(path.join(root, 'package.json'), path.join(dir, 'package.json'));
    const fallback = loadIn(dir, '');
    assert.equal(fallback.status, 0, fallback.stderr);
    assert.equal(fallback.stdout.trim(), 'wasm');
    // Asked for by name, the WebAssembly backend needs no native module either.
    assert.equal(loadIn(dir, 'wasm').stdout.trim(), 'wasm');
    const refused = loadIn(dir, 'bogus');
    assert.match(refused.stderr, /SNAPFRAME_BACKEND is "bogus"; use native or wasm/);
  });
