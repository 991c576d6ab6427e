// Types of the browser entry (the `browser` condition of the package's
// exports): the API of index.d.ts without Node.js, so that a web project
// needs no Node types. Results are Uint8Arrays; there are no Node stream
// adapters. index.d.ts documents each call.

export type InputData = string | Uint8Array;
export type CompressionLevel = 'fast' | 'better' | 'best';

/** Checked as the native module checks it; this backend works on one thread. */
export type ThreadCount = number;

export interface CompressOptions {
  level?: CompressionLevel;
  threads?: ThreadCount;
}
export interface DecompressOptions {
  threads?: ThreadCount;
}
export interface EncOptions {
  level?: CompressionLevel;
  copyOutputData?: boolean;
}
export interface DecOptions {
  asBuffer?: boolean;
  copyOutputData?: boolean;
}

export type SnapframeErrorCode =
  | 'Ok' | 'InvalidArg' | 'ObjectExpected' | 'StringExpected' | 'NameExpected' | 'FunctionExpected'
  | 'NumberExpected' | 'BooleanExpected' | 'ArrayExpected' | 'GenericFailure' | 'PendingException'
  | 'Cancelled' | 'EscapeCalledTwice' | 'HandleScopeMismatch' | 'CallbackScopeMismatch' | 'QueueFull'
  | 'Closing' | 'BigintExpected' | 'DateExpected' | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected' | 'WouldDeadlock' | 'NoExternalBuffersAllowed' | 'Unknown';

export interface SnapframeError extends Error {
  code: SnapframeErrorCode;
}

export type CancelSignal = AbortSignal | object;
export type ByteSource = ReadableStream<Uint8Array> | { getReader(): ReadableStreamDefaultReader<Uint8Array> };

/** Runs in a later task of the event loop; the signal cancels it until then. */
export function compress(data: InputData, options?: EncOptions | null, signal?: CancelSignal | null): Promise<Uint8Array>;
export function uncompress(data: InputData, options: DecOptions & { asBuffer: false }, signal?: CancelSignal | null): Promise<string>;
export function uncompress(
  data: InputData,
  options?: (DecOptions & { asBuffer?: true }) | null,
  signal?: CancelSignal | null,
): Promise<Uint8Array>;
export function uncompress(data: InputData, options: DecOptions, signal?: CancelSignal | null): Promise<Uint8Array | string>;

export function compressSync(data: InputData, options?: EncOptions | null): Uint8Array;
export function uncompressSync(data: InputData, options: DecOptions & { asBuffer: false }): string;
export function uncompressSync(data: InputData, options?: (DecOptions & { asBuffer?: true }) | null): Uint8Array;
export function uncompressSync(data: InputData, options: DecOptions): Uint8Array | string;

export function compressStream(stream: ByteSource, options?: CompressOptions | null): ReadableStream<Uint8Array>;
export function uncompressStream(stream: ByteSource, options?: DecompressOptions | null): ReadableStream<Uint8Array>;

export declare class Compressor {
  constructor(options?: CompressOptions | null);
  update(data: InputData): Uint8Array;
  flush(): Uint8Array;
  finish(): Promise<Uint8Array>;
}

/** Decodes on the calling thread: update() returns every block its input completes. */
export declare class Decompressor {
  constructor();
  update(data: Uint8Array): Uint8Array;
  finish(): Promise<Uint8Array>;
}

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

export const backend: 'wasm';

declare const snapframe: {
  compress: typeof compress;
  uncompress: typeof uncompress;
  compressSync: typeof compressSync;
  uncompressSync: typeof uncompressSync;
  compressStream: typeof compressStream;
  uncompressStream: typeof uncompressStream;
  Compressor: typeof Compressor;
  Decompressor: typeof Decompressor;
  CompressorFinish: typeof CompressorFinish;
  DecompressorFinish: typeof DecompressorFinish;
  Enc: typeof Enc;
  Dec: typeof Dec;
  backend: 'wasm';
};
export default snapframe;
