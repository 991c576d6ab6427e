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

// Reads of a regular file in flight at once, at consecutive offsets.
const READS_AHEAD = 3;
// The stream transforms copy each chunk as its read() resolves and ask for
// the next only then (the source's arrays may be reused at once), so a few
// buffers more than are ever read into or queued at once can go round: the
// memory is touched once, not faulted in afresh for every MiB.
const RING = READS_AHEAD + 3;

// The input as whole pieces of READ_SIZE, the last shorter. Whole pieces,
// however the system's reads come back (a pipe gives 64 KiB at a time),
// make the framed output of an input the same from a file and from a pipe.
// A regular file (`seekable`) is read several pieces ahead. `onRead(chunk)`
// sees every piece in order.
function descriptorSource(fd, onRead = () => {}, { seekable = false } = {}) {
  const ring = [];
  let next = 0;        // pieces enqueued
  let position = 0;    // where the next read of a regular file starts
  const inFlight = []; // reads of a regular file, oldest first
  const bufferFor = (piece) => {
    const slot = piece % RING;
    if (!ring[slot]) ring[slot] = Buffer.allocUnsafeSlow(READ_SIZE);
    return ring[slot];
  };
  const startRead = () => {
    const buffer = bufferFor(next + inFlight.length);
    const read = readFull(fd, buffer, position).then((n) => ({ buffer, n }));
    read.catch(() => {});  // awaited in turn, or dropped by a cancel
    inFlight.push(read);
    position += READ_SIZE;
  };
  return new ReadableStream({
    async pull(controller) {
      let buffer;
      let n;
      if (seekable) {
        while (inFlight.length < READS_AHEAD) startRead();
        ({ buffer, n } = await inFlight.shift());
      } else {
        buffer = bufferFor(next);
        n = await readFull(fd, buffer);
      }
      next++;
      if (n > 0) {
        const chunk = n === buffer.length ? buffer : buffer.subarray(0, n);
        onRead(chunk);
        controller.enqueue(chunk);
      }
      if (n < READ_SIZE) controller.close();
    },
    // Reads still in flight finish into buffers nobody reads.
    cancel() {
      inFlight.length = 0;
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
    throw error;
  }
}

module.exports = { descriptorSource, BatchedWriter, drainInto, READ_SIZE };
