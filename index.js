'use strict';
// The package entry: the native addon's exports object itself, with the
// Node stream adapters added after the addon's own names.

const addon = require('./lib/addon.js').loadNative();
const { createCompressStream, createUncompressStream } = require('./lib/node_streams.js')(addon);

addon.createCompressStream = createCompressStream;
addon.createUncompressStream = createUncompressStream;

module.exports = addon;
