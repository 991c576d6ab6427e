'use strict';
// The package entry: the native addon's exports object itself, with the
// Node stream adapters added after the addon's own names.

const addon = require('./lib/addon.js').load();

module.exports = addon;
