'use strict';
// The WebAssembly backend in Node.js: the module shipped beside this file,
// compiled and instantiated synchronously at the first require, with the
// Node stream adapters on top.

const fs = require('node:fs');
const path = require('node:path');
const { makeBackend } = require('./backend.js');
const { makeHost } = require('./host.js');
const nodeStreams = require('../node_streams.js');

const WASM_FILE = path.join(__dirname, 'snapframe.wasm');

function load() {
  let bytes;
  try {
    bytes = fs.readFileSync(WASM_FILE);
  } catch (cause) {
    throw new Error(`snapframe: the WebAssembly module ${WASM_FILE} is missing; ` +
      'build it with `node scripts/build_wasm.js` (needs clang, lld and wasi-libc)', { cause });
  }
  const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {});
  const backend = makeBackend(instance, makeHost());
  Object.assign(backend, nodeStreams(backend));
  backend.backend = 'wasm';
  return backend;
}

module.exports = load();
