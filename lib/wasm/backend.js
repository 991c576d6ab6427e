'use strict';
// The module's exports on the WebAssembly codec: the same names, arguments,
// results and errors as the native module. Everything runs on the calling
// thread; compress and uncompress do their work in a later task of the
// event loop, so a signal can still cancel them until then.

const { bindCodec, CodecFailure } = require('./wasm_codec.js');
const {
  Caller, addonError, codecError, readInputData, readUint8Array, readEncOptions, readCompressOptions, readDecOptions,
  activeState,
} = require('./marshal.js');
const { makeStreamTransforms } = require('./streams.js');
const { makeSignalTasks } = require('./signal_tasks.js');

const NO_CONSTRUCTOR = 'Class contains no `constructor`, can not new it!';

// A codec failure becomes the caller's error; anything else (a bug, a trap)
// goes on as it is.
function rethrow(error, caller) {
  if (error instanceof CodecFailure) throw codecError(error, caller);
  throw error;
}

// The task classes of the native module, which JavaScript can only see.
function inertClass(name) {
  return { [name]: function () { throw new Error(NO_CONSTRUCTOR); } }[name];
}

function defineMethods(Class, methods) {
  for (const method of methods) {
    Object.defineProperty(Class.prototype, method.name, {
      value: method, writable: true, enumerable: true, configurable: true,
    });
  }
}

function requireNew(newTarget, className) {
  if (newTarget === undefined) {
    throw addonError('InvalidArg', `Class constructor ${className} cannot be invoked without 'new'`);
  }
}

// `host`: toBuffer(view) copies a view into a result (a Buffer where there
// is one), utf8Length(string), schedule(fn) runs fn in a later task.
function makeBackend(instance, host) {
  const codec = bindCodec(instance, host);
  const { toBuffer, schedule } = host;
  const decoder = new TextDecoder();
  const signals = makeSignalTasks();

  // Objects carrying state of ours, which cannot also serve as signals.
  const compressors = new WeakMap();
  const decompressors = new WeakMap();
  const attached = (object) => compressors.has(object) || decompressors.has(object);

  function decodedValue(view, asBuffer) {
    if (asBuffer) return toBuffer(view);
    codec.checkUtf8(view);
    return decoder.decode(view);
  }

  function compressBytes(at, n, level) {
    const out = toBuffer(codec.compressPlaced(at, n, level));
    codec.releaseLargeResult(Math.max(n, out.length));
    return out;
  }

  function uncompressBytes(at, n, asBuffer) {
    const view = codec.uncompressPlaced(at, n);
    const value = decodedValue(view, asBuffer);
    codec.releaseLargeResult(view.length);
    return value;
  }

  // The bytes of a data argument, placed in the module's memory.
  function placeInput(data) {
    try {
      return codec.place(data);
    } catch (error) {
      return rethrow(error, Caller.OneShot);
    }
  }

  function compressSync(data, options) {
    const input = readInputData(data);
    const { level } = readEncOptions(options);
    const [at, n] = placeInput(input);
    try {
      return compressBytes(at, n, level);
    } catch (error) {
      return rethrow(error, Caller.OneShot);
    } finally {
      codec.release(at);
    }
  }

  function uncompressSync(data, options) {
    const input = readInputData(data);
    const { asBuffer } = readDecOptions(options);
    const [at, n] = placeInput(input);
    try {
      return uncompressBytes(at, n, asBuffer);
    } catch (error) {
      return rethrow(error, Caller.OneShot);
    } finally {
      codec.release(at);
    }
  }

  // The input is copied at the call, after the options and the signal
  // (whose getters and setters may change it), into JavaScript memory: the
  // module's memory never shrinks, so it holds one call's input at a time,
  // not every one waiting. The work runs later.
  function startTask(input, signal, work) {
    const cell = signals.register(signal, attached);
    // A detached array reads as empty (and cannot be sliced).
    const held = typeof input === 'string' || input.length === 0 ? input : input.slice();
    return new Promise((resolve, reject) => {
      schedule(() => {
        if (cell) cell.settled = true;
        if (cell && cell.aborted) {
          const abort = addonError('Cancelled', 'AbortError');
          abort.name = 'AbortError';
          reject(abort);
          return;
        }
        let placed;
        try {
          placed = codec.place(held);
          resolve(work(...placed));
        } catch (error) {
          reject(error instanceof CodecFailure ? codecError(error, Caller.OneShot) : error);
        } finally {
          if (placed) codec.release(placed[0]);
        }
      });
    });
  }

  function compress(data, options, signal) {
    const input = readInputData(data);
    const { level } = readEncOptions(options);
    return startTask(input, signal, (at, n) => compressBytes(at, n, level));
  }

  function uncompress(data, options, signal) {
    const input = readInputData(data);
    const { asBuffer } = readDecOptions(options);
    return startTask(input, signal, (at, n) => uncompressBytes(at, n, asBuffer));
  }

  // Handles of the codec's framing state, freed when finished or, for an
  // instance dropped unfinished, once it is collected.
  const writers = new FinalizationRegistry((handle) => codec.freeWriter(handle));
  const readers = new FinalizationRegistry((handle) => codec.freeReader(handle));

  function Compressor(options) {
    requireNew(new.target, 'Compressor');
    const { level } = readCompressOptions(options);
    let handle;
    try {
      handle = codec.newWriter(level);
    } catch (error) {
      rethrow(error, Caller.Compressor);
    }
    const state = { handle, finished: false };
    compressors.set(this, state);
    writers.register(this, handle, state);
  }

  const compressorState = (self) => activeState(compressors, self, 'Compressor', 'compressor already finished');

  function endWriter(state) {
    state.finished = true;
    writers.unregister(state);
    codec.freeWriter(state.handle);
  }

  defineMethods(Compressor, [
    function update(data) {
      const input = readInputData(data);
      const state = compressorState(this);
      try {
        return toBuffer(codec.writerFeed(state.handle, input));
      } catch (error) {
        return rethrow(error, Caller.Compressor);
      }
    },
    // Frames what is pending, so that a reader can decode every byte given.
    function flush() {
      const state = compressorState(this);
      try {
        return toBuffer(codec.writerFlush(state.handle));
      } catch (error) {
        return rethrow(error, Caller.Compressor);
      }
    },
    function finish() {
      const state = compressorState(this);
      try {
        return Promise.resolve(toBuffer(codec.writerFlush(state.handle)));
      } catch (error) {
        return Promise.reject(error instanceof CodecFailure ? codecError(error, Caller.Compressor) : error);
      } finally {
        endWriter(state);
      }
    },
  ]);

  function Decompressor() {
    requireNew(new.target, 'Decompressor');
    let handle;
    try {
      handle = codec.newReader();
    } catch (error) {
      rethrow(error, Caller.Decompressor);
    }
    // `failure`: the first decoding failure, which every later call repeats.
    const state = { handle, finished: false, failure: undefined };
    decompressors.set(this, state);
    readers.register(this, handle, state);
  }

  const decompressorState = (self) =>
    activeState(decompressors, self, 'Decompressor', 'decompressor already finished');

  // Decodes what the input given so far allows; a failure is kept, and the
  // output met in the same call is dropped with it.
  function drain(state, input, atEnd) {
    if (state.failure) throw codecError(state.failure, Caller.Decompressor);
    try {
      if (input.length !== 0) codec.readerFeed(state.handle, input);
      return toBuffer(codec.readerDrain(state.handle, atEnd));
    } catch (error) {
      if (error instanceof CodecFailure) state.failure = error;
      return rethrow(error, Caller.Decompressor);
    }
  }

  defineMethods(Decompressor, [
    function update(data) {
      const input = readUint8Array(data);
      return drain(decompressorState(this), input, false);
    },
    function finish() {
      const state = decompressorState(this);
      try {
        return Promise.resolve(drain(state, new Uint8Array(0), true));
      } catch (error) {
        return Promise.reject(error);
      } finally {
        state.finished = true;
        readers.unregister(state);
        codec.freeReader(state.handle);
      }
    },
  ]);

  const { compressStream, uncompressStream } = makeStreamTransforms(codec, host);

  return {
    compress,
    uncompress,
    compressSync,
    uncompressSync,
    compressStream,
    uncompressStream,
    Compressor,
    Decompressor,
    CompressorFinish: inertClass('CompressorFinish'),
    DecompressorFinish: inertClass('DecompressorFinish'),
    Enc: inertClass('Enc'),
    Dec: inertClass('Dec'),
  };
}

module.exports = { makeBackend };
