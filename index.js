'use strict';
// The package entry: the native addon's exports object itself, with the
// Node stream adapters and `backend` added after the addon's own names; or,
// where no native module loads, the WebAssembly backend with the same
// names (lib/backend.js chooses).

module.exports = require('./lib/backend.js').load();
