'use strict';
// The level option on every way in: the same bytes for the same input
// whichever call makes them, smaller at each level, refused when unknown,
// and arguments that were ignored before still ignored.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { spawnSync } = require('node:child_process');
const { pipeline } = require('node:stream/promises');
const { Readable, Writable } = require('node:stream');
const snapframe = require('../..');
const { decodeStream, textLike } = require('./support/framing');
const { nodeCommand } = require('./support/node_child');
const { sourceOf } = require('./support/web_streams');

const { compressSync, uncompressSync, compress, Compressor, compressStream, createCompressStream } = snapframe;
const LEVELS = ['fast', 'better', 'best'];
const input = textLike(300000, 7);

async function drain(stream) {
  const parts = [];
  for await (const part of stream) parts.push(part);
  return Buffer.concat(parts);
}

async function viaCompressor(options) {
  const c = new Compressor(options);
  const first = c.update(input);
  return Buffer.concat([first, await c.finish()]);
}

async function viaNodeStream(options) {
  const parts = [];
  const sink = new Writable({ write(part, encoding, callback) { parts.push(part); callback(); } });
  await pipeline(Readable.from([input]), createCompressStream(options), sink);
  return Buffer.concat(parts);
}

test('each level: one-shot and framed calls agree, decode, and get smaller level by level', async () => {
  let previousRaw = Infinity;
  let previousFramed = Infinity;
  for (const level of LEVELS) {
    const raw = compressSync(input, { level });
    assert.ok(uncompressSync(raw).equals(input), level);
    assert.ok((await compress(input, { level })).equals(raw), level);
    assert.ok(raw.length < previousRaw, `${level}: ${raw.length} bytes`);
    previousRaw = raw.length;

    const framed = await viaCompressor({ level });
    assert.ok(decodeStream(framed, uncompressSync).equals(input), level);
    assert.ok((await drain(compressStream(sourceOf([input]), { level }))).equals(framed), level);
    assert.ok((await viaNodeStream({ level })).equals(framed), level);
    assert.ok(framed.length < previousFramed, `${level}: ${framed.length} framed bytes`);
    previousFramed = framed.length;
  }
  // No level, or an options object without one, is 'fast'.
  assert.ok(compressSync(input).equals(compressSync(input, { level: 'fast' })));
  assert.ok((await viaCompressor({})).equals(await viaCompressor({ level: 'fast' })));
});

test('an unknown level is InvalidArg naming the allowed ones, at every entry point', async () => {
  const expected = (field) => ({
    code: 'InvalidArg',
    message: `Unknown compression level on ${field}.level: expected 'fast', 'better' or 'best'`,
  });
  for (const level of ['max', 'Fast', 'best ', '', 2, null, true, {}]) {
    const label = String(level);
    assert.throws(() => compressSync(input, { level }), expected('EncOptions'), label);
    // Thrown at the call, not a rejection.
    assert.throws(() => compress(input, { level }), expected('EncOptions'), label);
    assert.throws(() => new Compressor({ level }), expected('CompressOptions'), label);
    assert.throws(() => createCompressStream({ level }), expected('CompressOptions'), label);
    const source = sourceOf([input]);
    assert.throws(() => compressStream(source, { level }), expected('CompressOptions'), label);
    // The source was left as it was.
    assert.equal(source.locked, false, label);
  }
});

test('arguments that are no options object stay ignored', async () => {
  const fast = await viaCompressor();
  const c = new Compressor('x', 1);
  assert.ok(Buffer.concat([c.update(input), await c.finish()]).equals(fast));
  assert.ok((await drain(compressStream(sourceOf([input]), 42))).equals(fast));
  assert.ok((await drain(compressStream(sourceOf([input]), 'best'))).equals(fast));
  assert.ok(compressSync(input, 42).equals(compressSync(input)));
});

test('the command takes --fast, --better and --best, the last one given counting', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'snapframe-levels-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'data');
  fs.writeFileSync(file, input);
  const bin = path.join(__dirname, '..', '..', 'bin', 'snapframe.js');
  const run = (args) => {
    const done = spawnSync(...nodeCommand([bin, ...args]), { maxBuffer: 1 << 26 });
    assert.equal(done.status, 0, done.stderr.toString());
    return done.stdout;
  };
  const sizes = {};
  for (const level of LEVELS) {
    const framed = run(['-c', `--${level}`, file]);
    assert.ok(framed.equals(compressStreamBytes(level)), level);
    sizes[level] = framed.length;
    assert.ok(uncompressSync(run(['--raw', '-c', `--${level}`, file])).equals(input), level);
  }
  assert.ok(run(['-c', file]).equals(run(['-c', '--fast', file])));
  assert.ok(run(['-c', '--best', '--better', file]).equals(run(['-c', '--better', file])));
  assert.ok(run(['--raw', '-c', '--best', file]).equals(compressSync(input, { level: 'best' })));
  assert.ok(sizes.best < sizes.better && sizes.better < sizes.fast);
});

// What the command writes for the input: the framed stream at that level,
// fed in the command's 1 MiB reads (a single one here).
function compressStreamBytes(level) {
  const c = new Compressor({ level });
  return Buffer.concat([c.update(input), c.flush()]);
}
