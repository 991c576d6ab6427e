'use strict';
// Argument reading and error objects with the native module's codes and
// texts: the same checks in the same order, so that both backends refuse
// the same calls the same way.

const { CodecErrorKind } = require('./wasm_codec.js');

const WRONG_DATA_TYPE = 'Value is none of these types `string`, `Uint8Array`, ';

// An Error as the native module makes one: its message and an own `code`.
function addonError(code, message) {
  const error = new Error(message);
  error.code = code;
  return error;
}

// Where a codec failure was met; the framed decoders report bad input as
// InvalidArg, everything else is a GenericFailure.
const Caller = Object.freeze({
  OneShot: 'OneShot', Compressor: 'Compressor', Decompressor: 'Decompressor',
  CompressStream: 'CompressStream', UncompressStream: 'UncompressStream',
});

function codecStatus(kind, caller) {
  const decodingFrames = caller === Caller.Decompressor || caller === Caller.UncompressStream;
  const badInput = kind === CodecErrorKind.CorruptInput || kind === CodecErrorKind.TruncatedInput ||
    kind === CodecErrorKind.TooBig;
  return decodingFrames && badInput ? 'InvalidArg' : 'GenericFailure';
}

const codecError = (failure, caller) => addonError(codecStatus(failure.kind, caller), failure.message);

// The element type of any typed array (of any realm), else undefined.
const typedArrayTag = Object.getOwnPropertyDescriptor(
  Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get;
const tagOf = (value) => typedArrayTag.call(value);

// A data argument: a string, or a Uint8Array (a Buffer is one). Its bytes
// are taken later, after the options, as the native module does.
function readInputData(value) {
  if (typeof value === 'string' || tagOf(value) === 'Uint8Array') return value;
  throw addonError('InvalidArg', WRONG_DATA_TYPE);
}

const KNOWN_ELEMENT_TYPES = new Set(['Int8Array', 'Uint8ClampedArray', 'Int16Array', 'Uint16Array',
  'Int32Array', 'Uint32Array', 'Float32Array', 'Float64Array']);

// A Uint8Array and nothing else (Decompressor input, stream chunks).
function readUint8Array(value) {
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
    throw addonError('InvalidArg', 'Failed to create reference from TypedArray');
  }
  const tag = tagOf(value);
  if (tag === 'Uint8Array') return value;
  if (tag === undefined) throw addonError('InvalidArg', 'Get TypedArray info failed');
  throw addonError('InvalidArg', `Expected Uint8Array, got ${KNOWN_ELEMENT_TYPES.has(tag) ? tag : 'UnknownArray'}`);
}

// undefined when the field is absent; a non-boolean is refused.
function readBoolField(options, field, record) {
  const value = options[field];
  if (value === undefined) return undefined;
  if (typeof value !== 'boolean') {
    throw addonError('BooleanExpected', `Failed to convert JavaScript value into a boolean on ${record}.${field}`);
  }
  return value;
}

// The numbers of the codec's levels (codec/compress_level.h).
const LEVELS = new Map([['fast', 0], ['better', 1], ['best', 2]]);
const DEFAULT_LEVEL = LEVELS.get('fast');

// undefined when absent; a value other than a level's name is refused.
function readLevelField(options, record) {
  const value = options.level;
  if (value === undefined) return undefined;
  const level = typeof value === 'string' ? LEVELS.get(value) : undefined;
  if (level === undefined) {
    throw addonError('InvalidArg', `Unknown compression level on ${record}.level: expected 'fast', 'better' or 'best'`);
  }
  return level;
}

const present = (options) => options !== undefined && options !== null;

// EncOptions: { copyOutputData, level }, in that order. Results are always
// copies here, so copyOutputData is only checked.
function readEncOptions(options) {
  if (!present(options)) return { level: DEFAULT_LEVEL };
  readBoolField(options, 'copyOutputData', 'EncOptions');
  return { level: readLevelField(options, 'EncOptions') ?? DEFAULT_LEVEL };
}

// A thread count is checked as the native module checks it, and then not
// used: this backend works on the calling thread.
const MAX_THREADS = 1024;
function checkThreadsField(options, record) {
  const value = options.threads;
  if (value === undefined) return;
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value > MAX_THREADS) {
    throw addonError('InvalidArg',
      `Invalid thread count on ${record}.threads: expected an integer from 0 (one per processor) to ${MAX_THREADS}`);
  }
}

const isOptionsObject = (options) => (typeof options === 'object' && options !== null) || typeof options === 'function';

// CompressOptions ({ level, threads }) of Compressor and compressStream: only
// an object is read; anything else means the defaults.
function readCompressOptions(options) {
  if (!isOptionsObject(options)) return { level: DEFAULT_LEVEL };
  const level = readLevelField(options, 'CompressOptions') ?? DEFAULT_LEVEL;
  checkThreadsField(options, 'CompressOptions');
  return { level };
}

// DecompressOptions ({ threads }) of uncompressStream, read the same way.
function checkDecompressOptions(options) {
  if (isOptionsObject(options)) checkThreadsField(options, 'DecompressOptions');
}

// DecOptions: { asBuffer, copyOutputData }, read in that order.
function readDecOptions(options) {
  if (!present(options)) return { asBuffer: true };
  const asBuffer = readBoolField(options, 'asBuffer', 'DecOptions');
  readBoolField(options, 'copyOutputData', 'DecOptions');
  return { asBuffer: asBuffer !== false };
}

// A class's method check: its state, the unwrap error for a foreign
// `this`, the finished text once finish() has run.
function activeState(states, self, className, finishedText) {
  const state = states.get(self);
  if (state === undefined) {
    throw addonError('InvalidArg', `Failed to unwrap exclusive reference of \`${className}\` type from napi value`);
  }
  if (state.finished) throw addonError('InvalidArg', finishedText);
  return state;
}

module.exports = {
  WRONG_DATA_TYPE,
  Caller,
  addonError,
  codecError,
  readInputData,
  readUint8Array,
  readEncOptions,
  readCompressOptions,
  checkDecompressOptions,
  readDecOptions,
  activeState,
};
