/// <reference types="node" />

/** A string (compressed as its UTF-8 bytes) or a Uint8Array (a Buffer is one). */
export type InputData = string | Uint8Array;

export interface EncOptions {
  /** true: the result holds a copy instead of taking the native memory over. */
  copyOutputData?: boolean;
}

export interface DecOptions {
  /** false: return the decompressed bytes as a string (checked as UTF-8). Default true. */
  asBuffer?: boolean;
  /** true: the result holds a copy instead of taking the native memory over. */
  copyOutputData?: boolean;
}

/** Error thrown or used to reject: `code` is a status name such as "InvalidArg". */
export interface SnapframeError extends Error {
  code?: string;
}

/** Snappy raw-format encoding of the data's bytes. */
export function compressSync(data: InputData, options?: EncOptions | null): Buffer;

/** Decodes a Snappy raw-format block. */
export function uncompressSync(data: InputData, options: DecOptions & { asBuffer: false }): string;
export function uncompressSync(data: InputData, options?: DecOptions | null): Buffer;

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
