'use strict';
// compressStream and uncompressStream: a source stream in, a byte stream of
// results out. The output pulls the source: each pull of the output reads
// the source, one read() at a time, until it has an item to give, so a
// reader that stops reading stops the source being read.

const { CodecFailure } = require('./wasm_codec.js');
const { Caller, addonError, codecError, readCompressOptions, checkDecompressOptions } = require('./marshal.js');
const { openSource, nextChunk, SourceFailure } = require('./source_reader.js');

// Framed output goes out once this many bytes or more are gathered; no
// chunk the writer frames is longer than a block plus its header.
const HAND_OFF_SIZE = 65536;
const MAX_FRAMED_CHUNK = 4 + 76490;

const END = Symbol('end');

function makeStreamTransforms(codec, host) {
  const { toBuffer, wrap } = host;
  const handles = new FinalizationRegistry(({ free, handle }) => free(handle));

  function failureError(failure, caller) {
    if (failure instanceof CodecFailure) return codecError(failure, caller);
    if (failure instanceof SourceFailure) {
      return addonError(caller === Caller.UncompressStream ? 'InvalidArg' : 'GenericFailure', failure.message);
    }
    return failure;
  }

  // What both pipelines share: the items ready for the reader, the codec
  // handle, and the steps that fill the items from the source.
  class Pipeline {
    constructor(read, caller, open, free) {
      this.read = read;
      this.caller = caller;
      this.ready = [];
      this.ended = false;
      this.cancelled = false;
      this.handle = open();
      this.free = free;
      handles.register(this, { free, handle: this.handle }, this);
    }

    close() {
      if (this.handle === 0) return;
      handles.unregister(this);
      this.free(this.handle);
      this.handle = 0;
    }

    fail(failure) {
      this.ready.push({ error: failureError(failure, this.caller) });
      this.ended = true;
      this.close();
    }

    async pull(controller) {
      while (this.ready.length === 0 && !this.ended && !this.cancelled) {
        let chunk;
        try {
          chunk = await nextChunk(this.read);
        } catch (failure) {
          if (!this.cancelled) this.failWith(failure);
          break;
        }
        if (this.cancelled) return;
        try {
          if (chunk.value !== undefined && chunk.value.length !== 0) this.take(chunk.value);
          if (chunk.done) this.end();
        } catch (failure) {
          if (!(failure instanceof CodecFailure)) throw failure;
          this.failWith(failure);
        }
      }
      if (this.cancelled || this.ready.length === 0) return;
      const item = this.ready.shift();
      if (item === END) controller.close();
      else if (item.error !== undefined) controller.error(item.error);
      else controller.enqueue(item);
    }

    cancel() {
      this.cancelled = true;
      this.ready = [];
      this.close();
    }
  }

  class CompressPipeline extends Pipeline {
    constructor(read, { level }) {
      super(read, Caller.CompressStream, () => codec.newWriter(level), codec.freeWriter);
      this.gathered = new Uint8Array(HAND_OFF_SIZE + MAX_FRAMED_CHUNK + 16);
      this.size = 0;
    }

    // Framed output, split into the chunks it holds: each one is gathered,
    // and what is gathered goes out once it reaches the hand-off size.
    gather(framed) {
      for (let at = 0; at < framed.length;) {
        const length = 4 + (framed[at + 1] | (framed[at + 2] << 8) | (framed[at + 3] << 16));
        if (this.size === 0 && length >= HAND_OFF_SIZE) {
          this.ready.push(toBuffer(framed.subarray(at, at + length)));
        } else {
          this.gathered.set(framed.subarray(at, at + length), this.size);
          this.size += length;
          if (this.size >= HAND_OFF_SIZE) this.handOff();
        }
        at += length;
      }
    }

    handOff() {
      this.ready.push(wrap(this.gathered.subarray(0, this.size)));
      this.gathered = new Uint8Array(this.gathered.length);
      this.size = 0;
    }

    take(bytes) {
      this.gather(codec.writerFeed(this.handle, bytes));
    }

    end() {
      this.gather(codec.writerFlush(this.handle));
      if (this.size !== 0) this.handOff();
      this.ready.push(END);
      this.ended = true;
      this.close();
    }

    // What was pending is framed (and goes out if that completes a chunk);
    // the rest gathered is dropped, and the failure goes last.
    failWith(failure) {
      try {
        this.gather(codec.writerFlush(this.handle));
      } catch {
        // the failure being reported is the one that counts
      }
      this.fail(failure);
    }
  }

  class UncompressPipeline extends Pipeline {
    constructor(read) {
      super(read, Caller.UncompressStream, () => codec.newReader(), codec.freeReader);
    }

    // One item per decoded block; blocks before a fault go out before it.
    decode(atEnd) {
      for (;;) {
        const block = codec.readerNext(this.handle, atEnd);
        if (block.length === 0) return;
        this.ready.push(toBuffer(block));
      }
    }

    take(bytes) {
      codec.readerFeed(this.handle, bytes);
      this.decode(false);
    }

    end() {
      this.decode(true);
      this.ready.push(END);
      this.ended = true;
      this.close();
    }

    failWith(failure) {
      this.fail(failure);
    }
  }

  function transform(source, Kind, options) {
    const read = openSource(source);
    const Stream = globalThis.ReadableStream;
    if (typeof Stream !== 'function') throw addonError('InvalidArg', 'Create ReadableStream instance failed');
    let pipeline;
    try {
      pipeline = new Kind(read, options);
    } catch (failure) {
      throw failureError(failure, Kind === CompressPipeline ? Caller.CompressStream : Caller.UncompressStream);
    }
    return new Stream({
      type: 'bytes',
      pull: (controller) => pipeline.pull(controller),
      cancel: () => pipeline.cancel(),
    });
  }

  return {
    // The options are read before the source is locked: a bad level or
    // thread count leaves the source as it was.
    compressStream: (source, options) => transform(source, CompressPipeline, readCompressOptions(options)),
    uncompressStream: (source, options) => {
      checkDecompressOptions(options);
      return transform(source, UncompressPipeline);
    },
  };
}

module.exports = { makeStreamTransforms };
