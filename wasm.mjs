// `snapframe/wasm` as an ES module in Node.js: the same objects as wasm.js.
import { createRequire } from 'node:module';

const snapframe = createRequire(import.meta.url)('./wasm.js');

export default snapframe;
export const {
  compress, uncompress, compressSync, uncompressSync, compressStream, uncompressStream,
  Compressor, Decompressor, CompressorFinish, DecompressorFinish, Enc, Dec,
  createCompressStream, createUncompressStream, backend,
} = snapframe;
