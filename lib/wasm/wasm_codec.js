'use strict';
// The WebAssembly module's exports as JavaScript calls: input copied into
// its memory, outcomes read from its result record. Outputs are views of
// that memory, valid until the next call; the caller copies what it keeps.

// Mirrors codec::CodecErrorKind.
const CodecErrorKind = Object.freeze({
  TooBig: 0, OutputTooSmall: 1, CorruptInput: 2, TruncatedInput: 3, OutOfMemory: 4, SinkRefused: 5, InvalidUtf8: 6,
});

// A failure of the codec: its kind and exact text, given a status by the caller.
class CodecFailure {
  constructor(kind, message) {
    this.kind = kind;
    this.message = message;
  }
}

// Results above this size give their memory back after each call.
const KEPT_RESULT_SIZE = 8 << 20;

function bindCodec(instance, { utf8Length }) {
  const x = instance.exports;
  if (typeof x._initialize === 'function') x._initialize();
  const memory = x.memory;
  const resultAddress = x.sf_result() >>> 2;
  const encoder = new TextEncoder();
  let heap = new Uint8Array(memory.buffer);
  let words = new Uint32Array(memory.buffer);

  // The memory's buffer is replaced whenever the module grows it.
  function bytes() {
    if (heap.buffer !== memory.buffer) {
      heap = new Uint8Array(memory.buffer);
      words = new Uint32Array(memory.buffer);
    }
    return heap;
  }

  function failure() {
    bytes();
    const w = resultAddress;
    const text = new TextDecoder().decode(heap.subarray(words[w + 3], words[w + 3] + words[w + 4]));
    return new CodecFailure(words[w + 2], text);
  }

  // The output of a call that returned `status`, or its failure thrown.
  function outcome(status) {
    if (status !== 0) throw failure();
    bytes();
    const at = words[resultAddress];
    return heap.subarray(at, at + words[resultAddress + 1]);
  }

  function allocate(n) {
    const at = x.sf_alloc(n);
    if (at === 0) throw new CodecFailure(CodecErrorKind.OutOfMemory, `failed to allocate ${n} bytes in WebAssembly memory`);
    return at;
  }

  // Copies `data` (a Uint8Array, or a string as UTF-8) into fresh memory of
  // the module: [address, length], freed by the caller with release().
  function place(data) {
    if (typeof data === 'string') {
      const n = utf8Length(data);
      const at = allocate(n);
      if (n !== 0) encoder.encodeInto(data, bytes().subarray(at, at + n));
      return [at, n];
    }
    const n = data.length;
    const at = allocate(n);
    if (n !== 0) bytes().set(data, at);
    return [at, n];
  }

  const release = (at) => x.sf_free(at);

  // Runs `call(address, length)` on a copy of `data`.
  function withPlaced(data, call) {
    const [at, n] = place(data);
    try {
      return call(at, n);
    } finally {
      release(at);
    }
  }

  function releaseLargeResult(size) {
    if (size > KEPT_RESULT_SIZE) x.sf_release_result();
  }

  return {
    bytes,
    place,
    release,
    releaseLargeResult,
    compressPlaced: (at, n, level) => outcome(x.sf_compress(at, n, level)),
    uncompressPlaced: (at, n) => outcome(x.sf_uncompress(at, n)),
    crc32c: (data) => withPlaced(data, (at, n) => x.sf_crc32c(at, n) >>> 0),
    // Throws the UTF-8 failure for a view of the module's own memory.
    checkUtf8(view) {
      outcome(x.sf_validate_utf8(view.byteOffset, view.length));
    },

    newWriter(level) {
      const handle = x.sf_writer_new(level);
      if (handle === 0) throw new CodecFailure(CodecErrorKind.OutOfMemory, 'failed to allocate a framing writer');
      return handle;
    },
    freeWriter: (handle) => x.sf_writer_free(handle),
    writerFeed: (handle, data) => withPlaced(data, (at, n) => outcome(x.sf_writer_feed(handle, at, n))),
    writerFlush: (handle) => outcome(x.sf_writer_flush(handle)),

    newReader() {
      const handle = x.sf_reader_new();
      if (handle === 0) throw new CodecFailure(CodecErrorKind.OutOfMemory, 'failed to allocate a framing reader');
      return handle;
    },
    freeReader: (handle) => x.sf_reader_free(handle),
    // Written straight into the reader's input buffer.
    readerFeed(handle, data) {
      if (data.length === 0) return;
      const at = x.sf_reader_room(handle, data.length);
      if (at === 0) throw new CodecFailure(CodecErrorKind.OutOfMemory, 'failed to allocate memory for the input');
      bytes().set(data, at);
      x.sf_reader_commit(handle, data.length);
    },
    readerNext: (handle, atEnd) => outcome(x.sf_reader_next(handle, atEnd ? 1 : 0)),
    readerDrain: (handle, atEnd) => outcome(x.sf_reader_drain(handle, atEnd ? 1 : 0)),
  };
}

module.exports = { bindCodec, CodecFailure, CodecErrorKind };
