// Type-checked only (tsc --noEmit --strict): the declarations accept what
// the module accepts, refuse what it refuses, and give exact result types.
import { pipeline } from 'node:stream/promises';
import { Transform } from 'node:stream';
import {
  compress, uncompress, compressSync, uncompressSync, Compressor, Decompressor,
  createCompressStream, createUncompressStream, compressStream, uncompressStream,
  CompressorFinish, Enc,
  type SnapframeError, type SnapframeErrorCode, type InputData, type CompressionLevel,
} from 'snapframe';

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends (<T>() => T extends B ? 1 : 2) ? true : false;
function exact<A, B>(check: Equal<A, B>): void { void check; }

declare const bytes: Uint8Array;
declare const flag: boolean;

exact<ReturnType<typeof compressSync>, Buffer>(true);
exact<typeof bytes extends InputData ? true : false, true>(true);

// asBuffer decides the result type; an unknown boolean gives either.
const asBuffer = uncompressSync(bytes);
const asBufferNull = uncompressSync(bytes, null);
const asBufferTrue = uncompressSync(bytes, { asBuffer: true, copyOutputData: true });
const asString = uncompressSync('block', { asBuffer: false });
const either = uncompressSync(bytes, { asBuffer: flag });
exact<typeof asBuffer, Buffer>(true);
exact<typeof asBufferNull, Buffer>(true);
exact<typeof asBufferTrue, Buffer>(true);
exact<typeof asString, string>(true);
exact<typeof either, Buffer | string>(true);

async function promises(signal: AbortSignal): Promise<void> {
  exact<Awaited<ReturnType<typeof compress>>, Buffer>(true);
  const text = await uncompress(bytes, { asBuffer: false }, signal);
  const buffer = await uncompress(bytes, undefined, null);
  const maybe = await uncompress(bytes, { asBuffer: flag });
  exact<typeof text, string>(true);
  exact<typeof buffer, Buffer>(true);
  exact<typeof maybe, Buffer | string>(true);
  await compress('text', { copyOutputData: false }, new AbortController().signal);
}
void promises;

// Errors: code is one of the documented names.
try {
  compressSync(bytes);
} catch (error) {
  const code = (error as SnapframeError).code;
  exact<typeof code, SnapframeErrorCode>(true);
  // @ts-expect-error not a code this module uses
  const wrong: SnapframeErrorCode = 'ENOENT';
  void wrong;
}

// Levels, wherever compression happens.
const level: CompressionLevel = 'better';
compressSync(bytes, { level });
void compress(bytes, { level: 'best', copyOutputData: true });
new Compressor({ level: 'fast' });
new Compressor(null);

// Threads, wherever a stream is compressed or decoded.
new Compressor({ level: 'best', threads: 4 });
const threaded = compressStream(new ReadableStream<Uint8Array>(), { threads: 0 });
uncompressStream(threaded, { threads: 8 });
createUncompressStream({ threads: 2, highWaterMark: 1 << 16 });
// @ts-expect-error a thread count is a number
uncompressStream(threaded, { threads: 'all' });

// Framed classes.
const c = new Compressor();
exact<ReturnType<typeof c.update>, Buffer>(true);
exact<ReturnType<typeof c.flush>, Buffer>(true);
exact<ReturnType<typeof c.finish>, Promise<Buffer>>(true);
const d = new Decompressor();
d.update(bytes);
// @ts-expect-error Decompressor takes bytes only
d.update('text');
exact<ReturnType<typeof d.finish>, Promise<Buffer>>(true);

// Wrong arguments are refused.
// @ts-expect-error numbers are not data
compressSync(42);
// @ts-expect-error option fields are booleans
compressSync(bytes, { copyOutputData: 1 });
// @ts-expect-error levels are the three names
compressSync(bytes, { level: 'max' });
// @ts-expect-error levels are the three names
new Compressor({ level: 9 });
// @ts-expect-error the task classes cannot be constructed
new CompressorFinish();
// @ts-expect-error the task classes cannot be constructed
new Enc();

// Node stream adapters.
async function streams(source: NodeJS.ReadableStream, sink: NodeJS.WritableStream): Promise<void> {
  const packer = createCompressStream({ highWaterMark: 1 << 16, level: 'better' });
  exact<typeof packer extends Transform ? true : false, true>(true);
  packer.flush(() => {});
  packer.flush(2, () => {});
  const unpacker: Transform = createUncompressStream();
  await pipeline(source, packer, unpacker, sink);
}
void streams;

// Web stream transforms: a ReadableStream, or anything with a getReader().
async function webStreams(source: ReadableStream<Uint8Array>): Promise<void> {
  const framed = compressStream(source, { level: 'best' });
  exact<typeof framed, ReadableStream<Uint8Array>>(true);
  const reader = uncompressStream(framed).getReader();
  const { value } = await reader.read();
  if (value) exact<typeof value, Uint8Array>(true);
  uncompressStream({ getReader: () => source.getReader() });
  // @ts-expect-error a Buffer is no stream
  compressStream(bytes);
}
void webStreams;

// The WebAssembly entry has the same surface.
import * as wasm from 'snapframe/wasm';
const viaWasm: Buffer = wasm.compressSync(new Uint8Array(3));
const which: 'native' | 'wasm' = wasm.backend;
void viaWasm;
void which;
