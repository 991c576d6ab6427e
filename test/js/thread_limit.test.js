'use strict';
// Decompressors dropped without finish() each keep their thread until the
// garbage collector takes them. At the process's thread limit the next one
// must fail cleanly, and everything else keep working; once the abandoned
// ones are collected, new ones start again. Run in a child process under a
// limit of its own (RLIMIT_NPROC, which counts threads; root is exempt from
// it, so as root the child runs as nobody).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { nativeOnly } = require('./support/backend');
const { nodeCommand } = require('./support/node_child');

const entry = path.join(__dirname, '..', '..');
const LIMIT = 400;

// What both child scripts start with; settle() lets the collector take the
// abandoned instances and their threads.
const prelude = `
  const m = require(process.argv[1]);
  const fs = require('node:fs');
  const live = () => fs.readdirSync('/proc/self/task').length;
  const identifier = Buffer.from([0xff, 6, 0, 0, 0x73, 0x4e, 0x61, 0x50, 0x70, 0x59]);
  const settle = async () => {
    for (let i = 0; i < 50 && live() > 64; i++) {
      global.gc();
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
`;

const script = prelude + `
  (async () => {
    await m.compress('start the pool first');  // its threads are not ours to count
    let made = 0;
    let failure;
    for (let i = 0; i < 10000 && !failure; i++) {
      try {
        new m.Decompressor().update(identifier);
        made++;
      } catch (error) {
        failure = { code: error.code, message: error.message };
      }
      if (i % 100 === 99) await new Promise(setImmediate);
    }
    const peak = live();
    // At the limit: the rest of the module still works.
    const text = 'still working '.repeat(100);
    const roundTrip = m.uncompressSync(await m.compress(text), { asBuffer: false }) === text;
    await settle();
    const fresh = new m.Decompressor();
    const again = Buffer.concat([fresh.update(identifier), await fresh.finish()]).length === 0;
    console.log(JSON.stringify({ made, failure, peak, roundTrip, after: live(), again }));
  })();
`;

// At the limit, a stream transform whose body finds no pool thread alive
// fails the call cleanly; one that finds pool threads busy waits for one.
const streamScript = prelude + `
  const text = 'streamed at the thread limit '.repeat(2000);
  const framer = new m.Compressor();
  const framed = Buffer.concat([framer.update(text), framer.flush()]);
  const sourceOf = (bytes) => new ReadableStream({ start(c) { c.enqueue(bytes); c.close(); } });
  const openSource = () => {
    let controller;
    return { stream: new ReadableStream({ start(c) { controller = c; } }), close: () => controller.close() };
  };
  const collect = async (stream) => {
    const parts = [];
    for await (const part of stream) parts.push(part);
    return Buffer.concat(parts);
  };
  const exhaust = async (held) => {
    for (let i = 0; i < 10000; i++) {
      try {
        const d = new m.Decompressor();
        d.update(identifier);
        held.push(d);
      } catch (error) {
        return error.code;
      }
      if (i % 100 === 99) await new Promise(setImmediate);
    }
  };
  (async () => {
    await m.compress('start the pool first');  // its threads are not ours to count
    let held = [];
    const limited = await exhaust(held);
    const refusals = [];
    for (const [transform, input] of [[m.compressStream, text], [m.uncompressStream, framed]]) {
      try {
        transform(sourceOf(Buffer.from(input)));
        refusals.push('returned a stream');
      } catch (error) {
        refusals.push({ code: error.code, message: error.message });
      }
    }
    held = [];
    await settle();
    const roundTrip = (await collect(m.uncompressStream(m.compressStream(sourceOf(Buffer.from(text)))))).toString() === text;

    // Pool threads held by two streams whose sources stay open; then the limit again.
    await new Promise((resolve) => setTimeout(resolve, 50));
    const open = [openSource(), openSource()];
    const busy = open.map((source) => collect(m.compressStream(source.stream)));
    const limitedAgain = await exhaust(held);
    const waiting = collect(m.compressStream(sourceOf(Buffer.from(text))));
    for (const source of open) source.close();
    await Promise.all(busy);
    const waitedFor = await waiting;
    held = [];
    await settle();
    const waited = (await collect(m.uncompressStream(sourceOf(waitedFor)))).toString();
    console.log(JSON.stringify({ limited, refusals, roundTrip, limitedAgain, waited: waited === text }));
  })();
`;

function limitedChild(source = script) {
  const [node, nodeArgs] = nodeCommand(['--expose-gc', '-e', source, entry]);
  const args = [`--nproc=${LIMIT}:${LIMIT}`, node, ...nodeArgs];
  const options = { encoding: 'utf8', timeout: 120000 };
  if (process.getuid() === 0) Object.assign(options, { uid: 65534, gid: 65534 });
  return spawnSync('prlimit', args, options);
}

const usable = fs.existsSync('/proc/self/task') &&
  spawnSync('prlimit', ['--version']).status === 0 &&
  fs.statSync(entry).mode & 0o005;  // the child may have to read it as nobody

test('at the thread limit a new Decompressor fails cleanly and nothing else does',
  { skip: nativeOnly || (!usable && 'needs prlimit, /proc and a world-readable checkout') }, () => {
    const run = limitedChild();
    assert.equal(run.status, 0, `child ended with ${run.status} ${run.signal || ''}: ${run.stderr}`);
    const result = JSON.parse(run.stdout);
    assert.deepEqual(result.failure, {
      code: 'GenericFailure',
      message: 'failed to spawn snappy-decompressor worker thread: Resource temporarily unavailable',
    });
    assert.ok(result.made > LIMIT / 2 && result.peak <= LIMIT, JSON.stringify(result));
    assert.ok(result.roundTrip);
    assert.ok(result.again, 'collected instances gave their threads back');
  });

test('at the thread limit a stream transform fails cleanly or waits for a busy pool thread',
  { skip: nativeOnly || (!usable && 'needs prlimit, /proc and a world-readable checkout') }, () => {
    const run = limitedChild(streamScript);
    assert.equal(run.status, 0, `child ended with ${run.status} ${run.signal || ''}: ${run.stderr}`);
    const result = JSON.parse(run.stdout);
    const refusal = {
      code: 'GenericFailure',
      message: 'failed to spawn snappy-blocking thread: Resource temporarily unavailable',
    };
    assert.deepEqual(result, {
      limited: 'GenericFailure',
      refusals: [refusal, refusal],
      roundTrip: true,
      limitedAgain: 'GenericFailure',
      waited: true,
    });
  });
