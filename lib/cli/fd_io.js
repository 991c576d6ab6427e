'use strict';
// The command's own I/O: a file descriptor read in large pieces as a web
// ReadableStream, and framed or decoded output written with one writev()
// per few MiB. No Node stream sits between the descriptors and the codec,
// so the JavaScript thread does a few calls per MiB and nothing per chunk.
// A descriptor left non-blocking by whoever gave it to us (EAGAIN) is
// waited on and tried again.

const fs = require('node:fs');
const { setTimeout: sleep } = require('node:timers/promises');

const READ_SIZE = 1 << 20;
const WRITE_BATCH = 4 << 20;
const RETRY_MS = 2;

function readOnce(fd, buffer, position) {
  return new Promise((resolve, reject) => {
    fs.read(fd, buffer, 0, buffer.length, position, (error, n) => (error ? reject(error) : resolve(n)));
  });
}

async function readSome(fd, buffer, position) {
  for (;;) {
    try {
      return await readOnce(fd, buffer, position);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
      await sleep(RETRY_MS);
    }
  }
}

// Fills `buffer` unless the input ends first: how many bytes it got. With a
// position, reads there (the descriptor's own offset is left alone).
async function readFull(fd, buffer, position = null) {
  let got = 0;
  while (got < buffer.length) {
    const n = await readSome(fd, buffer.subarray(got), position === null ? null : position + got);
    if (n === 0) break;
    got += n;
  }
  return got;
}

// Pieces read ahead of the codec: a regular file's at once, at their
// offsets; a pipe's one after another, each started as the one before ends.
const READS_AHEAD = 3;
// The stream transforms copy each chunk as its read() resolves and ask for
// the next only then (the source's arrays may be reused at once), so a few
// buffers more than are ever read into or queued at once can go round: the
// memory is touched once, not faulted in afresh for every MiB.
const RING = READS_AHEAD + 3;

// The input as whole pieces of READ_SIZE, the last shorter. Whole pieces,
// however the system's reads come back (a pipe gives 64 KiB at a time),
// make the framed output of an input the same from a file and from a pipe.
// `seekable`: a regular file, read from its start. `onRead(chunk)` sees
// every piece in order.
function descriptorSource(fd, onRead = () => {}, { seekable = false } = {}) {
  const ring = [];
  let started = 0;     // pieces whose read has started
  let ended = false;   // a short piece has been read: nothing follows it
  let last = Promise.resolve({ n: READ_SIZE });
  const inFlight = []; // oldest first
  const startRead = () => {
    const slot = started % RING;
    if (!ring[slot]) ring[slot] = Buffer.allocUnsafeSlow(READ_SIZE);
    const buffer = ring[slot];
    const position = seekable ? started * READ_SIZE : null;
    started++;
    // A pipe's reads may not overlap: each waits for the one before.
    const read = (seekable ? Promise.resolve() : last).then((before) => {
      if (before && before.n < READ_SIZE) return { buffer, n: 0 };
      return readFull(fd, buffer, position).then((n) => ({ buffer, n }));
    });
    read.catch(() => {});  // awaited in turn, or dropped by a cancel
    last = read;
    inFlight.push(read);
  };
  return new ReadableStream({
    async pull(controller) {
      while (!ended && inFlight.length < READS_AHEAD) startRead();
      const { buffer, n } = await inFlight.shift();
      if (n > 0) {
        const chunk = n === buffer.length ? buffer : buffer.subarray(0, n);
        onRead(chunk);
        controller.enqueue(chunk);
      }
      if (n < READ_SIZE) {
        ended = true;
        controller.close();
      }
    },
    // Reads still in flight finish into buffers nobody reads.
    cancel() {
      ended = true;
      inFlight.length = 0;
    },
  }, { highWaterMark: 1 });
}

// A pipe or a terminal read through its Node stream (readiness in the event
// loop, not a pool thread blocked per read), its chunks gathered into whole
// pieces as the descriptor path makes them, in the same ring of buffers.
function readableSource(readable, onRead = () => {}) {
  const ring = [];
  let made = 0;
  let held = null;  // the rest of a chunk that did not fit the last piece
  const chunks = readable[Symbol.asyncIterator]();
  return new ReadableStream({
    async pull(controller) {
      const slot = made++ % RING;
      if (!ring[slot]) ring[slot] = Buffer.allocUnsafeSlow(READ_SIZE);
      const piece = ring[slot];
      let n = 0;
      while (n < READ_SIZE) {
        if (!held) {
          const { done, value } = await chunks.next();
          if (done) break;
          held = value;
        }
        const step = Math.min(held.length, READ_SIZE - n);
        held.copy(piece, n, 0, step);
        n += step;
        held = step === held.length ? null : held.subarray(step);
      }
      if (n > 0) {
        const chunk = n === READ_SIZE ? piece : piece.subarray(0, n);
        onRead(chunk);
        controller.enqueue(chunk);
      }
      if (n < READ_SIZE) controller.close();
    },
    cancel() {
      readable.destroy();
    },
  }, { highWaterMark: 1 });
}

function writevOnce(fd, chunks) {
  return new Promise((resolve, reject) => {
    fs.writev(fd, chunks, null, (error, n) => (error ? reject(error) : resolve(n)));
  });
}

// Writes all of `chunks`, however short the system's writes come back.
async function writeAll(fd, chunks) {
  let left = chunks;
  while (left.length > 0) {
    let n;
    try {
      n = await writevOnce(fd, left);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
      await sleep(RETRY_MS);
      continue;
    }
    while (left.length > 0 && n >= left[0].length) {
      n -= left[0].length;
      left = left.slice(1);
    }
    if (n > 0) left = [left[0].subarray(n), ...left.slice(1)];
  }
}

// Gathers chunks and writes them a batch at a time, one batch in flight
// while the next gathers; add() waits only when a second batch is full.
// A null fd writes nothing (testing a file). `onWritten(n)` follows the
// bytes as they reach the descriptor.
class BatchedWriter {
  constructor(fd, onWritten = () => {}) {
    this.fd = fd;
    this.onWritten = onWritten;
    this.batch = [];
    this.batchBytes = 0;
    this.inFlight = null;
  }

  async add(chunk) {
    this.batch.push(chunk);
    this.batchBytes += chunk.length;
    if (this.batchBytes < WRITE_BATCH) return;
    if (this.inFlight) await this.inFlight;
    this.start();
  }

  start() {
    const chunks = this.batch;
    const bytes = this.batchBytes;
    this.batch = [];
    this.batchBytes = 0;
    const written = this.fd === null ? Promise.resolve() : writeAll(this.fd, chunks);
    this.inFlight = written.then(() => {
      this.inFlight = null;
      this.onWritten(bytes);
    });
    // Seen by whoever waits on it next; unawaited, it must not go unhandled.
    this.inFlight.catch(() => {});
  }

  async end() {
    if (this.inFlight) await this.inFlight;
    if (this.batchBytes > 0) {
      this.start();
      await this.inFlight;
    }
  }
}

// Reads the codec's output stream into the writer until it ends.
async function drainInto(stream, writer) {
  const reader = stream.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      await writer.add(Buffer.from(value.buffer, value.byteOffset, value.byteLength));
    }
    await writer.end();
  } catch (error) {
    reader.cancel(error).catch(() => {});
    // The output of the chunks before a bad one still goes out (a failed
    // write fails again here and is left).
    await writer.end().catch(() => {});
    throw error;
  }
}

module.exports = { descriptorSource, readableSource, BatchedWriter, drainInto, READ_SIZE };
