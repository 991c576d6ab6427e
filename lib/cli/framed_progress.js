'use strict';
// How much of a framed input has had its output written. The decoder reads
// megabytes ahead of what it has written, so the input read would reach
// 100 % while the last output is still on its way. Following the chunk
// headers as the input goes by tells how many decoded bytes each data chunk
// gives; once that many have been written, the input up to the chunk's end
// is done.

const COMPRESSED = 0x00;
const UNCOMPRESSED = 0x01;
const CHECKSUM = 4;
const MAX_VARINT = 5;

class FramedProgress {
  constructor() {
    this.offset = 0;               // input bytes seen
    this.head = Buffer.alloc(4 + CHECKSUM + MAX_VARINT);
    this.headLength = 0;           // bytes of the current chunk's start gathered
    this.inBody = false;           // past the start, passing over the rest
    this.rest = 0;
    this.chunkDecoded = 0;
    this.promised = 0;             // decoded bytes of the data chunks seen
    this.ends = [];                // [input offset after a data chunk, decoded bytes up to it]
    this.next = 0;
    this.written = 0;
    this.done = 0;                 // input whose output has all been written
  }

  // Input bytes, in order, as they go to the decoder.
  see(chunk) {
    let at = 0;
    while (at < chunk.length) {
      let step;
      if (this.inBody) {
        step = Math.min(this.rest, chunk.length - at);
        this.rest -= step;
      } else {
        step = Math.min(this.headWanted() - this.headLength, chunk.length - at);
        chunk.copy(this.head, this.headLength, at, at + step);
        this.headLength += step;
      }
      at += step;
      this.offset += step;
      if (!this.inBody && this.headLength === this.headWanted()) this.headComplete();
      if (this.inBody && this.rest === 0) this.chunkEnded();
    }
  }

  // Decoded bytes, as they are written.
  wrote(n) {
    this.written += n;
    while (this.next < this.ends.length && this.ends[this.next][1] <= this.written) {
      this.done = this.ends[this.next++][0];
    }
    if (this.next > 4096) {
      this.ends.splice(0, this.next);
      this.next = 0;
    }
  }

  // The chunk header, and for a compressed chunk its checksum and as much of
  // the body as holds the decoded length.
  headWanted() {
    if (this.headLength < 4) return 4;
    const length = this.head.readUIntLE(1, 3);
    return this.head[0] === COMPRESSED ? 4 + Math.min(length, CHECKSUM + MAX_VARINT) : 4;
  }

  headComplete() {
    const length = this.head.readUIntLE(1, 3);
    this.inBody = true;
    this.rest = length - (this.headLength - 4);
    const type = this.head[0];
    if (type === UNCOMPRESSED) this.chunkDecoded = Math.max(0, length - CHECKSUM);
    else if (type === COMPRESSED) this.chunkDecoded = varint(this.head.subarray(4 + CHECKSUM, this.headLength));
    else this.chunkDecoded = 0;
  }

  chunkEnded() {
    if (this.chunkDecoded > 0) {
      this.promised += this.chunkDecoded;
      this.ends.push([this.offset, this.promised]);
    } else if (this.promised === this.written) {
      this.done = this.offset;     // nothing waits to be written: a header or padding counts at once
    }
    this.inBody = false;
    this.headLength = 0;
    this.chunkDecoded = 0;
  }
}

// The raw block's length preamble; 0 for a malformed one, which the decoder
// reports anyway.
function varint(bytes) {
  let value = 0;
  for (let i = 0; i < bytes.length; i++) {
    value += (bytes[i] & 0x7f) * 2 ** (7 * i);
    if (bytes[i] < 0x80) return value;
  }
  return 0;
}

module.exports = { FramedProgress };
