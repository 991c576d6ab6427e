// The ES module entry: the same objects as the CommonJS entry, as named
// exports (the addon's names cannot be found by static analysis of index.js).
import { createRequire } from 'node:module';

const snapframe = createRequire(import.meta.url)('./index.js');

export default snapframe;
export const {
  compress, uncompress, compressSync, uncompressSync, compressStream, uncompressStream,
  Compressor, Decompressor, CompressorFinish, DecompressorFinish, Enc, Dec,
  createCompressStream, createUncompressStream, backend,
} = snapframe;
