'use strict';
// The package as users load it: require and import by name, and the typings
// checked by the TypeScript compiler against a usage file.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { nodeCommand } = require('./support/node_child');

const root = path.join(__dirname, '..', '..');

test('import and require by the package name give the same objects', async () => {
  const required = require('snapframe');
  const imported = await import('snapframe');
  assert.equal(required, require(root));
  assert.equal(imported.default, required);
  for (const name of Object.keys(required)) assert.equal(imported[name], required[name], name);
  assert.deepEqual(imported.uncompressSync(imported.compressSync('both ways')), Buffer.from('both ways'));
});

const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
// In Node.js, and in a web project without Node types (the browser condition).
test('the typings pass tsc --strict on the usage files', { skip: !fs.existsSync(tsc) && 'typescript not installed' }, () => {
  for (const project of [path.join(root, 'test', 'types'), path.join(root, 'test', 'types', 'browser')]) {
    const run = spawnSync(...nodeCommand([tsc, '--noEmit', '--strict', '-p', project]), { encoding: 'utf8' });
    assert.equal(run.status, 0, `${project}: ${run.stdout}${run.stderr}`);
  }
});
