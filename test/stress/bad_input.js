'use strict';
// Every truncation and single-byte mutations of valid raw blocks and framed
// streams, through every decoding API. Each case must end as the plain
// model of the format says: the same bytes, or an Error with the API's code
// and one of the codec's texts. Never a crash, a hang, or other bytes
// reported as success.
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const m = require('../..');
const { short, makeBase, rng, report } = require('./support');
const { decodeRaw, decodeFramed } = require('./reference_model');
const { maskedCrc32c } = require('../js/support/framing');

const CODEC_TEXT = new RegExp([
  String.raw`^snappy: corrupt input \(.+\)$`,
  String.raw`^snappy: input buffer \(size = \d+\) is larger than allowed \(size = 4294967295\)$`,
  '^failed to fill whole buffer$',
].join('|'));

const base = makeBase(1 << 20);
const random = rng(4);

function rawFixtures() {
  const handMade = Buffer.from([
    40,                                  // 40 bytes
    60 << 2, 9, ...Buffer.from('0123456789'),  // literal, 1-byte length
    (9 << 2) | 2, 10, 0,                 // copy-2: 10 bytes back 10
    (9 << 2) | 3, 5, 0, 0, 0,            // copy-4: 10 bytes back 5
    (5 << 2) | 1, 20,                    // copy-1: 9 bytes back 20
    0 << 2, 0x21,                        // literal of 1
  ]);
  return [
    ['short text', m.compressSync('hello world, hello world, hello world!')],
    ['mixed 3 KB', m.compressSync(base.subarray(5000, 8000))],
    ['noise', m.compressSync(base.subarray(base.length - 300))],
    ['every element kind', handMade],
  ];
}

async function framedOf(data) {
  const c = new m.Compressor();
  return Buffer.concat([c.update(data), await c.finish()]);
}

function chunk(type, body) {
  return Buffer.concat([Buffer.from([type, body.length & 0xff, (body.length >> 8) & 0xff, body.length >> 16]), body]);
}

async function framedFixtures() {
  const noise = await framedOf(base.subarray(base.length - 300));
  const text = Buffer.from('framed text framed text framed');
  const crc = Buffer.alloc(4);
  crc.writeUInt32LE(maskedCrc32c(text));
  const mixed = Buffer.concat([
    noise.subarray(0, 10),                           // identifier
    chunk(0xfe, Buffer.alloc(3)),                    // padding
    chunk(0x80, Buffer.from('skip')),                // skippable
    chunk(0x01, Buffer.concat([crc, text])),         // stored
    noise,                                           // a second stream
  ]);
  return [
    ['two blocks', await framedOf(base.subarray(0, 70000).map((b, i) => (i % 211 < 200 ? 0x61 : b)))],
    ['stored chunk', noise],
    ['padding, skippable, two streams', mixed],
  ];
}

// The cases of one valid input: each cut, and changed bytes (every value at
// the positions that hold headers, the given flips elsewhere).
function* variants(valid, headerPositions, flips) {
  for (let n = 0; n < valid.length; n++) yield [`cut to ${n}`, valid.subarray(0, n)];
  for (let at = 0; at < valid.length; at++) {
    const values = headerPositions.has(at) && !short
      ? Array.from({ length: 256 }, (_, v) => v).filter((v) => v !== valid[at])
      : flips.map((f) => valid[at] ^ f);
    for (const value of values) {
      const changed = Buffer.from(valid);
      changed[at] = value;
      yield [`byte ${at} = ${value}`, changed];
    }
  }
}

function framedHeaderPositions(stream) {
  const positions = new Set();
  for (let at = 0; at + 4 <= stream.length;) {
    const length = stream[at + 1] | (stream[at + 2] << 8) | (stream[at + 3] << 16);
    for (let i = 0; i < 13; i++) positions.add(at + i);  // header, checksum, preamble
    at += 4 + length;
  }
  return positions;
}

function checkOutcome(api, name, outcome, expected, code) {
  if (expected) {
    if (outcome.error) assert.fail(`${api} ${name}: valid input refused: ${outcome.error.message}`);
    if (!outcome.bytes.equals(expected)) assert.fail(`${api} ${name}: wrong bytes reported as success`);
    return;
  }
  if (!outcome.error) assert.fail(`${api} ${name}: corrupt input accepted`);
  const { error } = outcome;
  if (!(error instanceof Error) || error.code !== code || !CODEC_TEXT.test(error.message)) {
    assert.fail(`${api} ${name}: unexpected failure ${error && error.code} ${error && error.message}`);
  }
}

async function settle(promise) {
  try {
    return { bytes: await promise };
  } catch (error) {
    return { error };
  }
}

function settleSync(fn) {
  try {
    return { bytes: fn() };
  } catch (error) {
    return { error };
  }
}

async function sweepRaw(counts) {
  const commandCases = [];
  for (const [fixture, block] of rawFixtures()) {
    const headers = new Set([0, 1, 2, 3, 4, 5]);
    const batch = [];
    const flush = async () => {
      await Promise.all(batch.splice(0).map(async ([name, bytes, expected, syncOutcome]) => {
        const asyncOutcome = await settle(m.uncompress(bytes));
        checkOutcome('uncompress', `${fixture}, ${name}`, asyncOutcome, expected, 'GenericFailure');
        if (syncOutcome.error && asyncOutcome.error.message !== syncOutcome.error.message) {
          assert.fail(`${fixture}, ${name}: sync and async texts differ`);
        }
      }));
    };
    const flips = short ? [0x01, 0x80] : [0x01, 0x04, 0x20, 0x80, 0xff];
    for (const [name, bytes] of variants(block, headers, flips)) {
      const expected = decodeRaw(bytes);
      const syncOutcome = settleSync(() => m.uncompressSync(bytes));
      checkOutcome('uncompressSync', `${fixture}, ${name}`, syncOutcome, expected, 'GenericFailure');
      batch.push([name, bytes, expected, syncOutcome]);
      commandCases.push([`${fixture}, ${name}`, bytes, expected]);
      if (batch.length === 256) await flush();
      counts.raw++;
      counts[expected ? 'accepted' : 'refused']++;
    }
    await flush();
  }
  if (hasCommand) counts.commandRaw = await sweepCommand(commandCases, true, short ? 50 : 300);
}

// A Decompressor given the stream in pieces cut at random points.
async function viaDecompressor(bytes, pieces) {
  const d = new m.Decompressor();
  const out = [];
  try {
    let at = 0;
    for (let i = 1; i < pieces; i++) {
      const next = Math.floor(random() * (bytes.length + 1));
      if (next < at) continue;
      out.push(d.update(bytes.subarray(at, next)));
      at = next;
    }
    out.push(d.update(bytes.subarray(at)));
    out.push(await d.finish());
    return { bytes: Buffer.concat(out) };
  } catch (error) {
    return { error };
  }
}

async function viaStream(bytes) {
  const source = new ReadableStream({
    start(controller) {
      const cut = Math.floor(random() * (bytes.length + 1));
      controller.enqueue(bytes.subarray(0, cut));
      controller.enqueue(bytes.subarray(cut));
      controller.close();
    },
  });
  const out = [];
  try {
    for await (const part of m.uncompressStream(source)) out.push(part);
    return { bytes: Buffer.concat(out) };
  } catch (error) {
    return { error };
  }
}

async function viaNodeStream(bytes) {
  const cut = Math.floor(random() * (bytes.length + 1));
  const out = [];
  try {
    await pipeline(
      Readable.from([bytes.subarray(0, cut), bytes.subarray(cut)].filter((piece) => piece.length)),
      m.createUncompressStream(),
      new Writable({ write(chunk, _, done) { out.push(chunk); done(); } }));
    return { bytes: Buffer.concat(out) };
  } catch (error) {
    return { error };
  }
}

const CLI = path.join(__dirname, '..', '..', 'bin', 'snapframe.js');

// The command decoding standard input to standard output: exit 0 with the
// bytes, or exit 1 with "snapframe: (stdin): " and the codec's text (for a
// cut stream, "unexpected end of file" with the text in brackets). Its
// outcome is put in the shape checkOutcome reads.
function viaCommand(bytes, raw) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [CLI, ...(raw ? ['--raw'] : []), '-dc'], { stdio: 'pipe' });
    const out = [];
    const err = [];
    child.stdout.on('data', (data) => out.push(data));
    child.stderr.on('data', (data) => err.push(data));
    child.stdin.on('error', () => {});  // the command may stop reading at the fault
    child.stdin.end(bytes);
    child.on('close', (status) => {
      const stderr = Buffer.concat(err).toString();
      if (status === 0 && !stderr) return resolve({ bytes: Buffer.concat(out) });
      // A stream cut short is named as such, beside the library's text.
      const text = /^snapframe: \(stdin\): (?:unexpected end of file \((.*)\)|(.*))\n$/.exec(stderr);
      const error = new Error(text ? text[1] ?? text[2] : `exit ${status}: ${stderr}`);
      error.code = status === 1 && text ? 'exit 1' : `exit ${status}`;
      resolve({ error });
    });
  });
}

// The command starts a process per case, so it gets an even sample of the
// cases, a few at a time.
async function sweepCommand(cases, raw, limit) {
  const picked = cases.filter((_, i) => i % Math.ceil(cases.length / limit) === 0);
  for (let i = 0; i < picked.length; i += 8) {
    await Promise.all(picked.slice(i, i + 8).map(async ([name, bytes, expected]) => {
      checkOutcome(raw ? 'snapframe --raw -dc' : 'snapframe -dc', name, await viaCommand(bytes, raw), expected, 'exit 1');
    }));
  }
  return picked.length;
}

async function sweepFramed(counts) {
  const hasStreams = typeof m.uncompressStream === 'function';
  const hasNodeStreams = typeof m.createUncompressStream === 'function';
  const commandCases = [];
  for (const [fixture, stream] of await framedFixtures()) {
    const batch = [];
    const flush = async () => {
      await Promise.all(batch.splice(0).map(async ([name, bytes, expected]) => {
        checkOutcome('Decompressor', `${fixture}, ${name}`, await viaDecompressor(bytes, 1), expected, 'InvalidArg');
        checkOutcome('Decompressor in pieces', `${fixture}, ${name}`, await viaDecompressor(bytes, 4), expected, 'InvalidArg');
        if (hasStreams) {
          checkOutcome('uncompressStream', `${fixture}, ${name}`, await viaStream(bytes), expected, 'InvalidArg');
        }
        if (hasNodeStreams) {
          checkOutcome('createUncompressStream', `${fixture}, ${name}`, await viaNodeStream(bytes), expected, 'InvalidArg');
        }
      }));
    };
    // A checksum guards every body byte: fewer flips there than in raw blocks.
    const flips = short ? [0x80] : [0x01, 0x80];
    for (const [name, bytes] of variants(stream, framedHeaderPositions(stream), flips)) {
      const expected = decodeFramed(bytes);
      batch.push([name, bytes, expected]);
      commandCases.push([`${fixture}, ${name}`, bytes, expected]);
      if (batch.length === 64) await flush();
      counts.framed++;
      counts[expected ? 'accepted' : 'refused']++;
    }
    await flush();
  }
  counts.framedApis = 2 + hasStreams + hasNodeStreams;
  if (hasCommand) counts.commandFramed = await sweepCommand(commandCases, false, short ? 100 : 600);
}

const hasCommand = require('node:fs').existsSync(CLI);

(async () => {
  const started = Date.now();
  const counts = { raw: 0, framed: 0, accepted: 0, refused: 0 };
  await sweepRaw(counts);
  await sweepFramed(counts);
  report('bad-input', { ...counts, seconds: (Date.now() - started) / 1000 });
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
