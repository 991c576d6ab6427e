'use strict';
// The backend this run tests (test/js/run.js runs the suite once per
// backend, choosing it with SNAPFRAME_BACKEND), and the skip reason for the
// tests of what only the native module has: its threads, the Node-API host
// and its memory handling.

const { backend } = require('../../..');

const nativeOnly = backend !== 'native' && `native module only (this run tests the ${backend} backend)`;

module.exports = { backend, nativeOnly };
