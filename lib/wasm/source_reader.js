'use strict';
// Reading a web ReadableStream (or anything with getReader) the way the
// native module does: locked at the call, one read() at a time, and every
// way a read can go wrong turned into a failure with the native texts.

const { addonError, readUint8Array } = require('./marshal.js');

// A failure of the source: its message; the transform gives it its code.
class SourceFailure {
  constructor(message) {
    this.message = message;
  }
}

function callableOrFail(value, text) {
  if (typeof value !== 'function') throw addonError('InvalidArg', text);
  return value;
}

// The bound read() of the source's reader; property reads on undefined or
// null throw the engine's own TypeError, as they do natively.
function openSource(stream) {
  const getReader = callableOrFail(stream.getReader, 'Call getReader on ReadableStreamReader failed');
  const reader = getReader.call(stream);
  const read = reader.read;
  const bind = callableOrFail(read.bind, 'Call bind from ReadableStreamDefaultReader::read failed');
  return callableOrFail(bind.call(read, reader), 'Call read from the threadsafe function failed');
}

function stringForm(value) {
  try {
    return String(value);
  } catch {
    return '';
  }
}

// A rejection's text: the `message` of an object, else its string form.
function rejectionMessage(reason) {
  if (reason !== null && typeof reason === 'object') {
    try {
      return String(reason.message);
    } catch {
      // fall back to the value itself
    }
  }
  try {
    return String(reason);
  } catch {
    return 'ReadableStream read error';
  }
}

// `{ done, value }` with value a Uint8Array or undefined.
function readResult(result) {
  if (result === undefined || result === null) throw addonError('InvalidArg', 'Get done property failed');
  const { done } = result;
  if (typeof done !== 'boolean') {
    throw addonError('BooleanExpected', 'The done property of a read result is not a boolean');
  }
  const { value } = result;
  if (value === undefined || value === null) return { done, value: undefined };
  return { done, value: readUint8Array(value) };
}

// The next chunk, or a SourceFailure thrown.
async function nextChunk(read) {
  let pending;
  try {
    pending = read(null);
  } catch (thrown) {
    const text = stringForm(thrown);
    throw new SourceFailure(text === '' ? 'ReadableStream read failed: GenericFailure' : text);
  }
  if (pending === null || (typeof pending !== 'object' && typeof pending !== 'function') ||
      typeof pending.then !== 'function') {
    throw new SourceFailure('Call then on the result of ReadableStream read failed');
  }
  let result;
  try {
    result = readResult(await pending);
  } catch (reason) {
    throw new SourceFailure(rejectionMessage(reason));
  }
  return result;
}

module.exports = { openSource, nextChunk, SourceFailure };
