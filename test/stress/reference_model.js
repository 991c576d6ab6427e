'use strict';
// A plain, slow model of both formats, written from the format rules alone:
// the decoded bytes of a valid raw block or framed stream, or null when the
// input is corrupt. The bad-input sweep holds every decoding API to it.

const { maskedCrc32c } = require('../js/support/framing');

const MAX_RAW_LENGTH = 0xffffffff;
const MAX_BLOCK = 65536;
const MAX_CHUNK_LENGTH = 76490;
const IDENTIFIER = Buffer.from('sNaPpY');

function littleEndian(bytes, at, count) {
  let value = 0;
  for (let i = count - 1; i >= 0; i--) value = value * 256 + bytes[at + i];
  return value;
}

// { length, at } of the length preamble, or null.
function preamble(block) {
  let length = 0;
  for (let i = 0; i < 5; i++) {
    if (i >= block.length) return null;
    const byte = block[i];
    length += (byte & 0x7f) * 2 ** (7 * i);
    if (!(byte & 0x80)) return length > MAX_RAW_LENGTH ? null : { length, at: i + 1 };
  }
  return null;
}

function decodeRaw(block) {
  const head = preamble(block);
  if (!head) return null;
  const { length } = head;
  let at = head.at;
  // A 3-byte element yields at most 64 bytes: a longer promise is corrupt,
  // and the model need not allocate it.
  if (length > 22 * (block.length - at)) return null;
  const out = Buffer.alloc(length);
  let op = 0;
  while (at < block.length) {
    const tag = block[at++];
    let copyLength;
    let offset;
    const kind = tag & 3;
    if (kind === 0) {
      let literal = tag >> 2;
      if (literal >= 60) {
        const count = literal - 59;
        if (at + count > block.length) return null;
        literal = littleEndian(block, at, count);
        at += count;
      }
      literal += 1;
      if (at + literal > block.length || op + literal > length) return null;
      block.copy(out, op, at, at + literal);
      at += literal;
      op += literal;
      continue;
    }
    const extra = [0, 1, 2, 4][kind];
    if (at + extra > block.length) return null;
    if (kind === 1) {
      copyLength = 4 + ((tag >> 2) & 7);
      offset = ((tag >> 5) << 8) | block[at];
    } else {
      copyLength = (tag >> 2) + 1;
      offset = littleEndian(block, at, extra);
    }
    at += extra;
    if (offset === 0 || offset > op || op + copyLength > length) return null;
    for (let i = 0; i < copyLength; i++, op++) out[op] = out[op - offset];
  }
  return op === length ? out : null;
}

function decodeFramed(stream) {
  const parts = [];
  let at = 0;
  let identified = false;
  while (at < stream.length) {
    if (stream.length - at < 4) return null;
    const type = stream[at];
    const length = littleEndian(stream, at + 1, 3);
    at += 4;
    if ((!identified && type !== 0xff) || length > MAX_CHUNK_LENGTH || at + length > stream.length) return null;
    const body = stream.subarray(at, at + length);
    at += length;
    if (type === 0xff) {
      if (!body.equals(IDENTIFIER)) return null;
      identified = true;
    } else if (type === 0x00 || type === 0x01) {
      if (length < 4) return null;
      const data = type === 0x00 ? decodeChunkBody(body.subarray(4)) : body.subarray(4);
      if (!data || data.length > MAX_BLOCK || maskedCrc32c(data) !== littleEndian(body, 0, 4)) return null;
      parts.push(data);
    } else if (type < 0x80) {
      return null;  // reserved
    }
  }
  return Buffer.concat(parts);
}

function decodeChunkBody(raw) {
  const head = preamble(raw);
  if (!head || head.length > MAX_BLOCK) return null;
  return decodeRaw(raw);
}

module.exports = { decodeRaw, decodeFramed };
