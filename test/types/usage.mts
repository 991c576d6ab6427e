// The ES module entry: named and default imports carry the same types.
import snapframe, { compressSync, uncompressSync } from 'snapframe';

const block: Buffer = compressSync('text');
const text: string = uncompressSync(block, { asBuffer: false });
const same: typeof compressSync = snapframe.compressSync;
void text;
void same;
