'use strict';
// Shared fixtures: the wrong-type table, corpus access and a GC helper.

const fs = require('node:fs');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const WRONG_DATA_TYPE = 'Value is none of these types `string`, `Uint8Array`, ';

// Values that are neither a string nor a Uint8Array.
const wrongDataValues = [
  ['number', 42],
  ['null', null],
  ['undefined', undefined],
  ['plain object', { length: 3 }],
  ['array', [1, 2, 3]],
  ['boolean', true],
  ['bigint', 10n],
  ['symbol', Symbol('s')],
  ['function', () => {}],
  ['ArrayBuffer', new ArrayBuffer(8)],
  ['DataView', new DataView(new ArrayBuffer(8))],
  ['Int8Array', new Int8Array(8)],
  ['Uint8ClampedArray', new Uint8ClampedArray(8)],
  ['Int16Array', new Int16Array(8)],
  ['Float64Array', new Float64Array(8)],
];

const STATUS_NAMES = new Set([
  'Ok', 'InvalidArg', 'ObjectExpected', 'StringExpected', 'NameExpected', 'FunctionExpected',
  'NumberExpected', 'BooleanExpected', 'ArrayExpected', 'GenericFailure', 'PendingException',
  'Cancelled', 'EscapeCalledTwice', 'HandleScopeMismatch', 'CallbackScopeMismatch', 'QueueFull',
  'Closing', 'BigintExpected', 'DateExpected', 'ArrayBufferExpected',
  'DetachableArraybufferExpected', 'WouldDeadlock', 'NoExternalBuffersAllowed', 'Unknown',
]);

function corpusDir() {
  const candidates = [
    process.env.SNAPFRAME_CORPUS_DIR,
    path.join(__dirname, '..', '..', '..', '..', 'shared', 'corpus'),
    '/work/shared/corpus',
  ].filter(Boolean);
  return candidates.find((dir) => fs.existsSync(dir));
}

function corpusFiles() {
  const dir = corpusDir();
  if (!dir) return [];
  return fs.readdirSync(dir).sort().map((name) => [name, fs.readFileSync(path.join(dir, name))]);
}

// A full collection, available without starting Node with --expose-gc.
function collectGarbage() {
  v8.setFlagsFromString('--expose-gc');
  vm.runInNewContext('gc')();
}

// Deterministic pseudo-random bytes (xorshift), so failures reproduce.
function pseudoRandomBytes(length, seed = 0x9e3779b9) {
  const out = Buffer.alloc(length);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < length; i++) {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    out[i] = x & 0xff;
  }
  return out;
}

module.exports = {
  WRONG_DATA_TYPE,
  wrongDataValues,
  STATUS_NAMES,
  corpusFiles,
  collectGarbage,
  pseudoRandomBytes,
};
