'use strict';
// Node.js stream adapters with the habits of zlib.createGzip(): Transforms
// that honour back-pressure, report library errors as stream errors and work
// with stream.pipeline.
//
// Compressing runs on a Compressor: update() frames on the calling thread
// (and, with `threads`, on that many threads at once) and returns at once,
// so memory is bounded by the chunk being written.
// Decompressing runs on the web transform uncompressStream, which reads its
// source one chunk at a time and no further ahead than its bounded queues
// allow, without ever making the JavaScript thread wait for the decoder (a
// Decompressor fed faster than it decodes holds update() back).

const kCompressor = Symbol('compressor');
const kFlushMarker = Symbol('flushMarker');

const kSource = Symbol('source');
const kOutput = Symbol('output');
const kWanted = Symbol('wanted');
const kPumping = Symbol('pumping');
const kEndCallback = Symbol('endCallback');

// The web source that uncompressStream reads: each pull takes the one chunk
// the Transform holds, and the Transform takes the next write only then.
class SourceFeed {
  constructor() {
    this.held = null;  // { chunk, callback } written, not yet pulled
    this.pull = null;  // { controller, resolve } waiting for a write
    this.ended = false;
    this.failure = null;
    this.stream = new ReadableStream({
      pull: (controller) => new Promise((resolve) => {
        this.pull = { controller, resolve };
        this.serve();
      }),
    }, { highWaterMark: 0 });
  }

  write(chunk, callback) {
    this.held = { chunk, callback };
    this.serve();
  }

  end() {
    this.ended = true;
    this.serve();
  }

  // After this, the pending pull and any later one error the source.
  fail(error) {
    this.failure = error;
    this.serve();
  }

  serve() {
    if (!this.pull) return;
    const { controller, resolve } = this.pull;
    if (this.failure) {
      controller.error(this.failure);
    } else if (this.held) {
      const { chunk, callback } = this.held;
      this.held = null;
      controller.enqueue(chunk);
      callback();
    } else if (this.ended) {
      controller.close();
    } else {
      return;
    }
    this.pull = null;
    resolve();
  }
}

// node:stream loads with the first stream made, so that users of the
// package's other calls (and the command) do not pay for it.
let classes = null;
function streamClasses() {
  if (classes) return classes;
  const { Transform } = require('node:stream');

  class CompressStream extends Transform {
    constructor(options, addon) {
      super(options);
      // The Compressor reads only `level` and `threads` of the options.
      this[kCompressor] = new addon.Compressor(options);
      // Written by flush() so that it is ordered with the writes before it;
      // zero-length Buffers pass through Writable as they are.
      this[kFlushMarker] = Buffer.alloc(0);
    }

    _transform(chunk, encoding, callback) {
      let framed;
      try {
        framed = chunk === this[kFlushMarker] ? this[kCompressor].flush() : this[kCompressor].update(chunk);
      } catch (error) {
        callback(error);
        return;
      }
      callback(null, framed.length > 0 ? framed : undefined);
    }

    _flush(callback) {
      this[kCompressor].finish().then(
        (rest) => callback(null, rest.length > 0 ? rest : undefined),
        callback,
      );
    }

    // Frames what was written so far, so that a reader can decode all of it
    // now; `callback` runs once the framed bytes have been pushed. A leading
    // flush kind, as zlib's streams take, is accepted and makes no difference.
    flush(kind, callback) {
      if (typeof kind === 'function') callback = kind;
      if (this.writableEnded || this.destroyed) {
        if (callback) process.nextTick(callback);
        return;
      }
      this.write(this[kFlushMarker], callback && (() => callback()));
    }
  }

  class UncompressStream extends Transform {
    constructor(options, addon) {
      super(options);
      this[kSource] = new SourceFeed();
      // uncompressStream reads only `threads` of the options.
      this[kOutput] = addon.uncompressStream(this[kSource].stream, options).getReader();
      // The output is read from the first _read() on: a pending read of it
      // keeps the process alive, so a stream nobody reads must not start one.
      this[kWanted] = false;
      this[kPumping] = false;
      this[kEndCallback] = null;
    }

    _transform(chunk, encoding, callback) {
      this[kSource].write(chunk, callback);
    }

    _flush(callback) {
      this[kEndCallback] = callback;
      this[kSource].end();
    }

    _read(size) {
      this[kWanted] = true;
      this.pump();
      super._read(size);
    }

    _destroy(error, callback) {
      this[kSource].fail(error || new Error('stream destroyed'));
      this[kOutput].cancel(error).catch(() => {});
      callback(error);
    }

    // Moves decoded chunks to the readable side while the reader wants them.
    async pump() {
      if (this[kPumping]) return;
      this[kPumping] = true;
      try {
        while (this[kWanted] && !this.destroyed) {
          const { done, value } = await this[kOutput].read();
          if (done) {
            const callback = this[kEndCallback];
            this[kEndCallback] = null;
            if (callback) callback();
            return;
          }
          this[kWanted] = this.push(Buffer.from(value.buffer, value.byteOffset, value.byteLength));
        }
      } catch (error) {
        this.destroy(error);
      } finally {
        this[kPumping] = false;
      }
    }
  }

  classes = { CompressStream, UncompressStream };
  return classes;
}

module.exports = (addon) => ({
  createCompressStream: (options) => new (streamClasses().CompressStream)(options, addon),
  createUncompressStream: (options) => new (streamClasses().UncompressStream)(options, addon),
});
