// The browser entry's source: scripts/build_wasm.js bundles it, with the
// WebAssembly module inside, into browser.mjs. No Node.js built-ins.
import wasmBytes from './snapframe.wasm';
import backendModule from './backend.js';
import hostModule from './host.js';

const { instance } = await WebAssembly.instantiate(wasmBytes, {});
const snapframe = backendModule.makeBackend(instance, hostModule.makeHost());
snapframe.backend = 'wasm';

export default snapframe;
export const {
  compress, uncompress, compressSync, uncompressSync, compressStream, uncompressStream,
  Compressor, Decompressor, CompressorFinish, DecompressorFinish, Enc, Dec, backend,
} = snapframe;
