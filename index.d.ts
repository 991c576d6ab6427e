/// <reference types="node" />

import type { Transform, TransformOptions } from 'node:stream';

/** A string (compressed as its UTF-8 bytes) or a Uint8Array (a Buffer is one). */
export type InputData = string | Uint8Array;

/**
 * How hard compression works: 'fast' (the default), 'better' (smaller, at
 * about half the speed) or 'best' (smallest, slowly). Every level writes
 * plain Snappy that any decoder reads, about as fast; any other value is an
 * InvalidArg error.
 */
export type CompressionLevel = 'fast' | 'better' | 'best';

/**
 * Threads that compress or decode a stream's chunks at once: an integer
 * from 0 (one per processor) to 1024, held to the processors available.
 * The output is the same for every count. The stream transforms default to
 * up to 4; Compressor and createCompressStream to 1 (their calls run on the
 * JavaScript thread, and gain only from writes of a MiB or more). Any
 * other value is an InvalidArg error. Threads come from one pool for the
 * whole process, one per processor, started on first use.
 */
export type ThreadCount = number;

/** The options of the framed compressors: Compressor, compressStream, createCompressStream. */
export interface CompressOptions {
  level?: CompressionLevel;
  threads?: ThreadCount;
}

/** The options of uncompressStream and createUncompressStream. */
export interface DecompressOptions {
  threads?: ThreadCount;
}

export interface EncOptions {
  level?: CompressionLevel;
  /**
   * Either value gives a Buffer that shares memory with nothing else; sync
   * results are always engine memory, freed when the Buffer is collected.
   */
  copyOutputData?: boolean;
}

export interface DecOptions {
  /** false: return the decompressed bytes as a string (checked as UTF-8). Default true. */
  asBuffer?: boolean;
  /**
   * Either value gives a Buffer that shares memory with nothing else; sync
   * results are always engine memory, freed when the Buffer is collected.
   */
  copyOutputData?: boolean;
}

/**
 * The `code` of an error from this module: a Node-API status name, or
 * "Unknown". Codec failures are "GenericFailure" (one-shot calls) or
 * "InvalidArg" (framed streams); a cancelled call is "Cancelled".
 */
export type SnapframeErrorCode =
  | 'Ok' | 'InvalidArg' | 'ObjectExpected' | 'StringExpected' | 'NameExpected' | 'FunctionExpected'
  | 'NumberExpected' | 'BooleanExpected' | 'ArrayExpected' | 'GenericFailure' | 'PendingException'
  | 'Cancelled' | 'EscapeCalledTwice' | 'HandleScopeMismatch' | 'CallbackScopeMismatch' | 'QueueFull'
  | 'Closing' | 'BigintExpected' | 'DateExpected' | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected' | 'WouldDeadlock' | 'NoExternalBuffersAllowed' | 'Unknown';

/**
 * What this module throws or rejects with. An exception raised by your own
 * JavaScript while a call runs (a throwing getter) reaches you unchanged
 * instead, so narrow with `'code' in error` before relying on `code`.
 */
export interface SnapframeError extends Error {
  code: SnapframeErrorCode;
}

/**
 * What compress and uncompress accept as a signal: an AbortSignal, or any
 * object whose onabort is then called as its method. Its onabort property is
 * replaced by the module's handler.
 */
export type CancelSignal = AbortSignal | object;

/**
 * Snappy raw-format encoding of the data's bytes, computed on the worker
 * pool. Aborting the signal while the work is still queued rejects with an
 * Error whose message and name are "AbortError" and code "Cancelled".
 * Argument errors are thrown at the call. The data's bytes are copied at the
 * call, so the array may be changed, resized or transferred at once.
 */
export function compress(data: InputData, options?: EncOptions | null, signal?: CancelSignal | null): Promise<Buffer>;

/** Decodes a Snappy raw-format block on the worker pool; cancellable, and copying its input, like compress. */
export function uncompress(
  data: InputData,
  options: DecOptions & { asBuffer: false },
  signal?: CancelSignal | null,
): Promise<string>;
export function uncompress(
  data: InputData,
  options?: (DecOptions & { asBuffer?: true }) | null,
  signal?: CancelSignal | null,
): Promise<Buffer>;
export function uncompress(data: InputData, options: DecOptions, signal?: CancelSignal | null): Promise<Buffer | string>;

/** Snappy raw-format encoding of the data's bytes. */
export function compressSync(data: InputData, options?: EncOptions | null): Buffer;

/** Decodes a Snappy raw-format block. */
export function uncompressSync(data: InputData, options: DecOptions & { asBuffer: false }): string;
export function uncompressSync(data: InputData, options?: (DecOptions & { asBuffer?: true }) | null): Buffer;
export function uncompressSync(data: InputData, options: DecOptions): Buffer | string;

/** What compressStream and uncompressStream read: any object whose getReader() gives a default reader of Uint8Array chunks. */
export type ByteSource = ReadableStream<Uint8Array> | { getReader(): ReadableStreamDefaultReader<Uint8Array> };

/**
 * The Snappy framing format encoding of the source's bytes, as a byte stream
 * (type "bytes") of chunks of at least 64 KiB (the last one shorter), built
 * with the global ReadableStream of the moment. The source is locked for
 * good and read one read() at a time, as fast as the output is read. A
 * failing source errors the output (code "GenericFailure", its message);
 * only a call-time failure (no getReader, a locked stream, no thread to be
 * had at the process's thread limit) is thrown.
 */
export function compressStream(stream: ByteSource, options?: CompressOptions | null): ReadableStream<Uint8Array>;

/**
 * The bytes a framed Snappy stream decodes to, as a byte stream: one chunk
 * per data chunk (up to 64 KiB) on one thread, per group of data chunks (up
 * to 256 KiB) on several. Every failure of the input or the source errors
 * the output with code "InvalidArg", after every byte decoded before the
 * fault; call-time failures are thrown as compressStream's are.
 */
export function uncompressStream(stream: ByteSource, options?: DecompressOptions | null): ReadableStream<Uint8Array>;

/**
 * Compresses a byte stream, given piece by piece, into the Snappy framing
 * format. The Buffers returned by update() and finish(), concatenated in call
 * order, are one framed stream.
 */
export declare class Compressor {
  constructor(options?: CompressOptions | null);
  /** Frames the blocks this piece completes and returns them (often empty). */
  update(data: InputData): Buffer;
  /**
   * Frames everything given so far, a short last block included, and returns
   * it: what a reader needs now to decode every byte written until this call.
   */
  flush(): Buffer;
  /** Frames what is still buffered, off the JavaScript thread. */
  finish(): Promise<Buffer>;
}

/**
 * Decompresses a stream in the Snappy framing format, given piece by piece.
 * Decoding runs on a worker thread of the instance's own, so update() returns
 * only what is ready by then; the rest comes later, at the latest from finish().
 */
export declare class Decompressor {
  constructor();
  /**
   * Queues a copy of `data` and returns the bytes decoded so far (possibly
   * none); waits for the worker while more than 4 MiB of input are queued.
   */
  update(data: Uint8Array): Buffer;
  /** Ends the input and resolves with every decoded byte not yet returned. */
  finish(): Promise<Buffer>;
}

/** Type names of the module's background tasks; they cannot be constructed. */
export declare class CompressorFinish {
  private constructor();
}
export declare class DecompressorFinish {
  private constructor();
}
export declare class Enc {
  private constructor();
}
export declare class Dec {
  private constructor();
}

/**
 * A Node.js Transform stream (like zlib.createGzip()) that compresses the
 * bytes written to it into the Snappy framing format. `end()` frames the rest;
 * `flush(callback)` frames what is pending at once, for live streams.
 */
export interface CompressStream extends Transform {
  flush(callback?: () => void): void;
  /** As zlib's streams take it; the kind makes no difference here. */
  flush(kind: number, callback?: () => void): void;
}
export function createCompressStream(options?: TransformOptions & CompressOptions): CompressStream;

/**
 * A Node.js Transform stream that decompresses the Snappy framing format
 * written to it. A corrupt stream ends it with an error carrying `code`.
 */
export function createUncompressStream(options?: TransformOptions & DecompressOptions): Transform;

/**
 * Which codec these exports run on: `'native'` (the addon) or `'wasm'`
 * (the WebAssembly build, used where no native module loads, or when
 * SNAPFRAME_BACKEND=wasm asks for it).
 */
export const backend: 'native' | 'wasm';
