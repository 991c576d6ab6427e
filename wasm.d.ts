// `snapframe/wasm`: the same API as the package entry, always on the
// WebAssembly build (`backend` is 'wasm'). In a browser, results are
// Uint8Arrays and the Node stream adapters are absent.
export * from './index.js';
