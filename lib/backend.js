'use strict';
// Which codec the package entry gives: the native module when one loads,
// else the WebAssembly build. SNAPFRAME_BACKEND=native refuses the
// fallback (the native module's own loading error is thrown);
// SNAPFRAME_BACKEND=wasm skips the native module.

const BACKENDS = ['native', 'wasm'];

function loadNative() {
  const addon = require('./addon.js').loadNative();
  if (addon.backend === undefined) {
    Object.assign(addon, require('./node_streams.js')(addon));
    addon.backend = 'native';
  }
  return addon;
}

const loadWasm = () => require('./wasm/node.js');

function wantedBackend(setting = process.env.SNAPFRAME_BACKEND) {
  if (setting === undefined || setting === '') return undefined;
  if (!BACKENDS.includes(setting)) {
    throw new Error(`snapframe: SNAPFRAME_BACKEND is ${JSON.stringify(setting)}; use ${BACKENDS.join(' or ')}`);
  }
  return setting;
}

function load() {
  const wanted = wantedBackend();
  if (wanted === 'wasm') return loadWasm();
  if (wanted === 'native') return loadNative();
  try {
    return loadNative();
  } catch (nativeError) {
    try {
      return loadWasm();
    } catch (wasmError) {
      throw new Error(`${nativeError.message}; the WebAssembly fallback failed too: ${wasmError.message}`,
        { cause: nativeError });
    }
  }
}

module.exports = { load, wantedBackend };
