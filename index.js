'use strict';
// The package entry: the native addon's exports object, unchanged.
// SNAPFRAME_ADDON_PATH points at another build (the sanitizer run uses it).

const path = require('node:path');

const addonPath = process.env.SNAPFRAME_ADDON_PATH
  ? path.resolve(process.env.SNAPFRAME_ADDON_PATH)
  : path.join(__dirname, 'build', 'snapframe.node');

module.exports = require(addonPath);
