'use strict';
// The export surface: names, their order, and the inert task classes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const snapframe = require('../..');
const { nativePath } = require('../../lib/addon.js');
const { backend, nativeOnly } = require('./support/backend');
const { nodeCommand } = require('./support/node_child');

const FUNCTION_ORDER = [
  'compress', 'uncompress', 'compressSync', 'uncompressSync', 'compressStream', 'uncompressStream',
];
const INERT_CLASSES = ['Enc', 'Dec', 'CompressorFinish', 'DecompressorFinish'];
const NO_CONSTRUCTOR = 'Class contains no `constructor`, can not new it!';

test('the package entry is the addon exports object itself', { skip: nativeOnly }, () => {
  assert.equal(snapframe, require(nativePath()));
});

test('the exports name their backend last', () => {
  assert.equal(snapframe.backend, backend);
  assert.ok(['native', 'wasm'].includes(backend));
  assert.equal(Object.keys(snapframe).at(-1), 'backend');
});

test('own keys begin with the functions, in their fixed order', () => {
  const present = FUNCTION_ORDER.filter((name) => Object.hasOwn(snapframe, name));
  assert.ok(present.includes('compressSync') && present.includes('uncompressSync'));
  assert.deepEqual(Object.keys(snapframe).slice(0, present.length), present);
  for (const name of present) assert.equal(typeof snapframe[name], 'function', name);
});

test('every export is a plain writable, enumerable, configurable data property', () => {
  for (const name of Object.keys(snapframe)) {
    const d = Object.getOwnPropertyDescriptor(snapframe, name);
    assert.ok(d.writable && d.enumerable && d.configurable && 'value' in d, name);
  }
});

test('the package carries no test hooks, whatever the environment says', () => {
  // SNAPFRAME_TEST_EXPORTS once switched them on inside the shipped module.
  const probe = `process.stdout.write(String(Object.hasOwn(require(${JSON.stringify(require.resolve('../..'))}), '_testing')))`;
  const env = { ...process.env, SNAPFRAME_TEST_EXPORTS: '1' };
  assert.equal(execFileSync(...nodeCommand(['-e', probe]), { env, encoding: 'utf8' }), 'false');
  assert.equal(Object.hasOwn(snapframe, '_testing'), false);
});

for (const name of INERT_CLASSES) {
  test(`${name} cannot be constructed or called`, () => {
    const Class = snapframe[name];
    assert.equal(typeof Class, 'function');
    assert.deepEqual(Object.getOwnPropertyNames(Class.prototype), ['constructor']);
    const standard = new Set(['length', 'name', 'prototype', 'arguments', 'caller']);
    assert.deepEqual(Object.getOwnPropertyNames(Class).filter((n) => !standard.has(n)), []);
    for (const attempt of [() => new Class(), () => Class()]) {
      assert.throws(attempt, (error) => {
        assert.ok(error instanceof Error);
        assert.equal(error.message, NO_CONSTRUCTOR);
        assert.equal(Object.hasOwn(error, 'code'), false);
        return true;
      });
    }
  });
}
