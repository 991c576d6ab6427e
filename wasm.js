'use strict';
// `snapframe/wasm`: the WebAssembly backend, whatever native module exists.

module.exports = require('./lib/wasm/node.js');
