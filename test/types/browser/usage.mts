// Type-checked only: a web project (no Node types) bundling the package
// gets the browser entry's declarations through the `browser` condition.
import snapframe, { compressSync, uncompressSync, uncompressStream, Compressor } from 'snapframe';

const block: Uint8Array = compressSync('text', { level: 'better' });
const text: string = uncompressSync(block, { asBuffer: false });
declare const source: ReadableStream<Uint8Array>;
const body: ReadableStream<Uint8Array> = uncompressStream(source);
const framed: Promise<Uint8Array> = new Compressor({ threads: 2 }).finish();
const which: 'wasm' = snapframe.backend;
// @ts-expect-error: no Node stream adapters in a browser
snapframe.createCompressStream();
void text;
void body;
void framed;
void which;
