'use strict';
// A small framing reader and frame builder, written apart from the addon so
// that the framed bytes it produces are checked against an independent
// reading of the format. Raw bodies go through uncompressSync.

const CRC32C_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0x82f63b78 : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32c(bytes) {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = CRC32C_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function maskedCrc32c(bytes) {
  const crc = crc32c(bytes);
  return ((((crc >>> 15) | (crc << 17)) >>> 0) + 0xa282ead8) >>> 0;
}

const STREAM_IDENTIFIER = Buffer.from([0xff, 0x06, 0x00, 0x00, 0x73, 0x4e, 0x61, 0x50, 0x70, 0x59]);

// Splits framed bytes into chunks; throws on a cut chunk.
function parseChunks(framed) {
  const chunks = [];
  let at = 0;
  while (at < framed.length) {
    if (framed.length - at < 4) throw new Error(`cut chunk header at ${at}`);
    const type = framed[at];
    const length = framed[at + 1] | (framed[at + 2] << 8) | (framed[at + 3] << 16);
    if (framed.length - at - 4 < length) throw new Error(`cut chunk body at ${at}`);
    chunks.push({ type, length, body: framed.subarray(at + 4, at + 4 + length) });
    at += 4 + length;
  }
  return chunks;
}

// Reads one output piece into a layout: 'id' for the stream identifier, the
// uncompressed length for a data chunk. Checks each chunk fully and returns
// the decoded bytes as well.
function readFramed(framed, uncompressSync) {
  const layout = [];
  const data = [];
  const types = [];
  for (const chunk of parseChunks(framed)) {
    if (chunk.type === 0xff) {
      if (!chunk.body.equals(STREAM_IDENTIFIER.subarray(4))) throw new Error('bad stream identifier');
      layout.push('id');
      continue;
    }
    if (chunk.type !== 0x00 && chunk.type !== 0x01) throw new Error(`unexpected chunk type ${chunk.type}`);
    if (chunk.length < 4) throw new Error('data chunk without a checksum');
    const stored = chunk.body.readUInt32LE(0);
    const payload = chunk.body.subarray(4);
    const block = chunk.type === 0x00 ? uncompressSync(payload) : payload;
    if (block.length < 1 || block.length > 65536) throw new Error(`block of ${block.length} bytes`);
    if (stored !== maskedCrc32c(block)) throw new Error('checksum mismatch');
    layout.push(block.length);
    types.push(chunk.type);
    data.push(block);
  }
  return { layout, types, data: Buffer.concat(data) };
}

// A whole stream: the identifier must come first (when anything is there).
function decodeStream(framed, uncompressSync) {
  const { layout, data } = readFramed(framed, uncompressSync);
  if (layout.length > 0 && layout[0] !== 'id') throw new Error('stream does not start with its identifier');
  return data;
}

function chunk(type, body) {
  const header = Buffer.from([type, body.length & 0xff, (body.length >> 8) & 0xff, (body.length >> 16) & 0xff]);
  return Buffer.concat([header, body]);
}

function checksumBytes(value) {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(value >>> 0);
  return b;
}

// A type 0x01 chunk holding `block`, with its correct checksum unless given.
function uncompressedChunk(block, checksum = maskedCrc32c(block)) {
  return chunk(0x01, Buffer.concat([checksumBytes(checksum), block]));
}

// A type 0x00 chunk whose body is the raw block `raw` and checksum that of `block`.
function compressedChunk(raw, block) {
  return chunk(0x00, Buffer.concat([checksumBytes(maskedCrc32c(block)), raw]));
}

// Bytes that compress somewhat: words from a small vocabulary, seeded.
function textLike(size, seed = 1) {
  const words = ['alpha', 'beta', 'gamma', 'delta', 'stream', 'frame', 'chunk', 'snap', 'block', 'zero'];
  const out = Buffer.alloc(size);
  let x = seed >>> 0 || 1;
  let at = 0;
  while (at < size) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    at += out.write(words[x % words.length] + (x & 0x100 ? ' ' : '\n'), at);
  }
  return out;
}

module.exports = {
  crc32c,
  maskedCrc32c,
  STREAM_IDENTIFIER,
  parseChunks,
  readFramed,
  decodeStream,
  chunk,
  checksumBytes,
  uncompressedChunk,
  compressedChunk,
  textLike,
};
