'use strict';
// The snapframe command as a user runs it: files, pipes, refusals, corrupt
// input, Ctrl-C, a large file in flat memory, and the progress bar on a
// terminal (a pseudo-terminal from script(1)).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { once } = require('node:events');
const { Compressor, Decompressor, compressSync, uncompressSync } = require('../..');
const { FramedProgress } = require('../../lib/cli/framed_progress.js');
const { decodeStream, textLike } = require('./support/framing');
const { corpusFiles } = require('./support/cases');
const { emulated, nodeCommand, nodeShellWords } = require('./support/node_child');

const bin = path.join(__dirname, '..', '..', 'bin', 'snapframe.js');
const reportRss = path.join(__dirname, 'support', 'report_rss.js');
const fastClock = path.join(__dirname, 'support', 'fast_clock.js');
const sanitized = /asan|tsan/.test(process.env.LD_PRELOAD || '');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'snapframe-cli-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Two faults of the host under Windows (wine here), not of the command: a
// process that never started (wine on a loaded machine, about once in
// 10,000 spawns; it did nothing), and Node.js 20 aborting at exit on a
// check in its own libuv (uv_async_send on a closing handle) after the
// command's work was done, with every thread-safe function of the module
// already released and finalised. What either means, or null.
const LIBUV_EXIT_ABORT = /^Assertion failed: !\(handle->flags & UV_HANDLE_CLOSING\), file .*[\\/]uv[\\/]src[\\/]win[\\/]async\.c/m;
function hostFault(run) {
  if (process.platform !== 'win32') return null;
  if (run.error !== undefined && run.stdout === null && run.stderr === null) {
    return `the process never started (${run.error.code})`;
  }
  if (run.status === 0xC0000409 && LIBUV_EXIT_ABORT.test(String(run.stderr))) {
    return `node.exe aborted at exit: ${String(run.stderr).trim()}`;
  }
  return null;
}

// spawnSync, and once more after a host fault; `beforeAgain(fault)` puts
// back what the first run used up. Any other failure, or a second fault,
// is the run's result.
function spawnPastHostFault(command, options, beforeAgain = () => {}) {
  const run = spawnSync(...command, options);
  const fault = hostFault(run);
  if (fault === null) return run;
  beforeAgain(fault);
  return spawnSync(...command, options);
}

function cli(args, { cwd, input, env } = {}) {
  const run = spawnPastHostFault(nodeCommand([bin, ...args]), { cwd, input, env, maxBuffer: 1 << 28 });
  if (run.error) throw run.error;
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString() };
}

const ok = (run) => assert.equal(run.status, 0, run.stderr);

async function decompressed(framed) {
  const d = new Decompressor();
  const first = d.update(framed);
  return Buffer.concat([first, await d.finish()]);
}

test('each corpus file round-trips through FILE.sz, which both framing readers decode', async (t) => {
  const dir = tempDir(t);
  const files = corpusFiles();
  if (files.length === 0) t.skip('corpus not found');
  for (const [name, original] of files) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, original);
    ok(cli(['--rm', file]));
    assert.equal(fs.existsSync(file), false, `${name}: --rm removed the input`);
    const framed = fs.readFileSync(`${file}.sz`);
    assert.ok((await decompressed(framed)).equals(original), `${name}: Decompressor`);
    assert.ok(decodeStream(framed, uncompressSync).equals(original), `${name}: test reader`);
    ok(cli(['-d', `${file}.sz`]));
    assert.ok(fs.readFileSync(file).equals(original), name);
    assert.ok(fs.existsSync(`${file}.sz`), `${name}: -k is the default`);
  }
  assert.deepEqual(fs.readdirSync(dir).filter((n) => n.endsWith('.tmp')), []);
});

test('standard input to standard output, both ways, and -c on files', async (t) => {
  const dir = tempDir(t);
  const data = textLike(300000, 3);
  const packed = cli([], { input: data });
  ok(packed);
  assert.ok((await decompressed(packed.stdout)).equals(data));
  const unpacked = cli(['-d', '-'], { input: packed.stdout });
  ok(unpacked);
  assert.ok(unpacked.stdout.equals(data));

  const file = path.join(dir, 'data');
  fs.writeFileSync(file, data);
  const both = cli(['-c', file, file]);
  ok(both);
  assert.deepEqual(fs.readdirSync(dir), ['data']);
  // Two framed streams, concatenated, read as one.
  assert.ok((await decompressed(both.stdout)).equals(Buffer.concat([data, data])));

  // A reader that leaves early ends the tool quietly (through sh and head,
  // which Windows lacks).
  if (process.platform === 'win32') return;
  fs.writeFileSync(`${file}.sz`, both.stdout);
  const early = spawnSync('sh', ['-c', `${nodeShellWords()} "${bin}" -dc "${file}.sz" | head -c 10`], { encoding: 'latin1' });
  assert.equal(early.stdout, data.subarray(0, 10).toString('latin1'));
  assert.equal(early.stderr, '');
});

test('an existing output is refused without -f and replaced with it', (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'data');
  fs.writeFileSync(file, 'new content');
  fs.writeFileSync(`${file}.sz`, 'keep me');
  const refused = cli([file]);
  assert.equal(refused.status, 1);
  assert.match(refused.stderr, /data\.sz already exists; use -f to overwrite it/);
  assert.equal(fs.readFileSync(`${file}.sz`, 'utf8'), 'keep me');
  ok(cli(['-f', file]));
  assert.equal(decodeStream(fs.readFileSync(`${file}.sz`), uncompressSync).toString(), 'new content');
});

test('corrupt input fails with the library text, leaves no output, and -t tells good from bad', (t) => {
  const dir = tempDir(t);
  const framed = cli([], { input: textLike(200000, 2) }).stdout;
  const badChecksum = Buffer.from(framed);
  badChecksum[14] ^= 0xff;
  const cases = [
    ['bad checksum', badChecksum, /snappy: corrupt input \(bad checksum/],
    ['cut short', framed.subarray(0, framed.length - 100), /: unexpected end of file \(failed to fill whole buffer\)$/m],
    ['not framed', Buffer.from('plain text, no stream identifier'), /expected stream header/],
  ];
  for (const [label, bytes, message] of cases) {
    const file = path.join(dir, 'input.sz');
    fs.writeFileSync(file, bytes);
    for (const args of [['-d', file], ['-t', file]]) {
      const run = cli(args);
      assert.equal(run.status, 1, `${label} ${args[0]}`);
      assert.match(run.stderr, message, label);
      assert.deepEqual(fs.readdirSync(dir), ['input.sz'], `${label} ${args[0]}: nothing left behind`);
    }
  }
  fs.writeFileSync(path.join(dir, 'good.sz'), framed);
  const good = cli(['-t', path.join(dir, 'good.sz')]);
  ok(good);
  assert.equal(good.stdout.length, 0);
});

test('decompression progress counts the input whose output is written, however the input is cut', async () => {
  const data = textLike(400000, 5);
  const c = new Compressor();
  const one = Buffer.concat([c.update(data), c.flush(), c.update(Buffer.alloc(70000, 7)), await c.finish()]);
  // Two streams back to back, padding between them, stored and compressed chunks.
  const padding = Buffer.from([0xfe, 3, 0, 0, 0, 0, 0]);
  const framed = Buffer.concat([one, padding, one]);
  const decodedLength = 2 * (data.length + 70000);
  for (const step of [1, 5, 4096, framed.length]) {
    const progress = new FramedProgress();
    for (let at = 0; at < framed.length; at += step) progress.see(framed.subarray(at, at + step));
    assert.equal(progress.done, 10, `step ${step}: only the stream identifier, which decodes to nothing`);
    let last = 0;
    for (let written = 0; written < decodedLength; written += 30000) {
      progress.wrote(Math.min(30000, decodedLength - written));
      assert.ok(progress.done >= last, `step ${step}: never goes back`);
      last = progress.done;
      if (written + 30000 < decodedLength) assert.ok(progress.done < framed.length, `step ${step}: not done early`);
    }
    assert.equal(progress.done, framed.length, `step ${step}: done once all is written`);
  }
});

test('--raw reads and writes the raw block format', (t) => {
  const dir = tempDir(t);
  const data = textLike(100000, 1);
  const file = path.join(dir, 'data');
  fs.writeFileSync(file, data);
  ok(cli(['--raw', file]));
  assert.ok(uncompressSync(fs.readFileSync(`${file}.sz`)).equals(data));
  fs.rmSync(file);
  ok(cli(['--raw', '-d', `${file}.sz`]));
  assert.ok(fs.readFileSync(file).equals(data));
  const corrupt = cli(['--raw', '-d', '-'], { input: Buffer.from([0xff, 0xff, 0xff, 0xff, 0xff, 0xff]) });
  assert.equal(corrupt.status, 1);
  assert.match(corrupt.stderr, /snappy: corrupt input/);
  assert.equal(cli(['--raw', '-c'], { input: compressSync('x') }).status, 0);
});

test('-T N, --threads=N and -T0 write the same bytes as one thread, from files and from pipes', (t) => {
  const dir = tempDir(t);
  const data = Buffer.concat([textLike(5 << 20, 3), crypto.randomBytes(1 << 20)]);  // past the default's threshold
  const file = path.join(dir, 'data');
  fs.writeFileSync(file, data);
  const one = cli(['-c', '-T1', file]);
  ok(one);
  for (const args of [['-c', file], ['-c', '-T0', file], ['-c', '-T', '3', file], ['-c', '--threads=8', file]]) {
    const run = cli(args);
    ok(run);
    assert.ok(run.stdout.equals(one.stdout), args.join(' '));
  }
  const piped = cli(['-T4'], { input: data });
  ok(piped);
  assert.ok(piped.stdout.equals(one.stdout), 'from standard input');
  for (const args of [['-dc', '-T1', '-'], ['-dc', '-T0', '-'], ['-d', '-T6']]) {
    const run = cli(args, { input: one.stdout });
    ok(run);
    assert.ok(run.stdout.equals(data), args.join(' '));
  }
  // The level goes with it.
  assert.ok(cli(['-c', '--best', '-T4', file]).stdout.equals(cli(['-c', '--best', '-T1', file]).stdout));
});

test('usage mistakes exit non-zero with a message', (t) => {
  const dir = tempDir(t);
  fs.writeFileSync(path.join(dir, 'plain'), 'x');
  const cases = [
    [['--bogus'], 2, /Unknown option '--bogus'/],
    [['-k', '--rm', 'plain'], 2, /opposite/],
    [['-d', 'plain'], 1, /unknown suffix/],
    [['missing'], 1, /^snapframe: missing: No such file or directory\n$/],
    [['.'], 1, /not a regular file/],
    [['-T', 'x', 'plain'], 2, /invalid thread count 'x': give 0 \(one per processor\) or a count up to 1024/],
    [['--threads=-1', 'plain'], 2, /invalid thread count '-1'/],
    [['-T2000', 'plain'], 2, /invalid thread count '2000'/],
  ];
  for (const [args, status, message] of cases) {
    const run = cli(args, { cwd: dir });
    assert.equal(run.status, status, args.join(' '));
    assert.match(run.stderr, message, args.join(' '));
  }
  assert.match(cli(['--help']).stdout.toString(), /Usage: snapframe/);
  assert.equal(cli(['--version']).stdout.toString().trim(), `snapframe ${require('../../package.json').version}`);
});


test('compressed data is not written to, nor read from, a terminal without -f',
  { skip: emulated && 'script(1) runs the host\'s Node.js' }, (t) => {
  if (spawnSync('script', ['--version']).error) return t.skip('script(1) not found for a pseudo-terminal');
  const dir = tempDir(t);
  const file = path.join(dir, 'plain');
  fs.writeFileSync(file, 'x');
  // Under script(1) every standard stream is the pseudo-terminal.
  const onTerminal = (args) => spawnSync('script', ['-qec', `${nodeShellWords()} "${bin}" ${args}`, '/dev/null'],
    { encoding: 'latin1' }).stdout;
  assert.match(onTerminal(`-c "${file}"`), /compressed data not written to a terminal; use -f to force it/);
  assert.match(onTerminal('-d'), /compressed data not read from a terminal; use -f to force it/);
  assert.match(onTerminal(`-c "${file}" > "${file}.sz"; echo status $?`), /^status 0/m);
  assert.equal(decodeStream(fs.readFileSync(`${file}.sz`), uncompressSync).toString(), 'x');
});
test('Ctrl-C mid-stream leaves no partial output', { skip: process.platform === 'win32' }, async (t) => {
  const dir = tempDir(t);
  const fifo = path.join(dir, 'live');
  execFileSync('mkfifo', [fifo]);
  const child = spawn(...nodeCommand([bin, fifo]), { stdio: ['ignore', 'ignore', 'pipe'] });
  const writer = fs.createWriteStream(fifo);
  writer.on('error', () => {});  // the reader goes away on purpose
  writer.write(textLike(1 << 20, 4));
  // The temporary output exists once the tool is under way.
  while (!fs.readdirSync(dir).some((n) => n.endsWith('.tmp'))) await new Promise((r) => setTimeout(r, 10));
  child.kill('SIGINT');
  const [code, signal] = await once(child, 'exit');
  writer.destroy();
  // Ended by the signal, which a shell reports as 130.
  assert.deepEqual([code, signal], [null, 'SIGINT']);
  assert.deepEqual(fs.readdirSync(dir), ['live']);
});

// 200 MiB of text-like lines, written without holding them in memory.
function writeLargeFile(file, bytes) {
  const fd = fs.openSync(file, 'w');
  const hash = crypto.createHash('sha256');
  const block = textLike(1 << 20, 7);
  for (let i = 0; i * block.length < bytes; i++) {
    block.writeUInt32LE(i, 0);
    fs.writeSync(fd, block);
    hash.update(block);
  }
  fs.closeSync(fd);
  return hash.digest('hex');
}

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// A run of `--rm` on `input`, tried again after a host fault from its input
// kept by a hard link, and the test says so.
function runKeepingInput(t, command, input, output, options) {
  const kept = `${input}.kept`;
  fs.linkSync(input, kept);
  const run = spawnPastHostFault(command, options, (fault) => {
    t.diagnostic(`tried again: ${fault}`);
    fs.rmSync(output, { force: true });
    fs.rmSync(input, { force: true });
    fs.linkSync(kept, input);
  });
  fs.rmSync(kept);
  return run;
}

test('a 200 MiB file round-trips with flat memory; the progress bar shows on a terminal only',
  { skip: emulated && 'a load check, minutes under an emulator' }, async (t) => {
  const dir = tempDir(t);
  const rssFile = path.join(dir, 'rss');
  const env = { ...process.env, REPORT_RSS_FILE: rssFile };
  // Peak RSS per direction, for a 50 MiB and a 200 MiB file: streamed data
  // leaves the peak about where it was (Node's heap settles by 50 MiB);
  // held data would add 150 MiB.
  const peaks = {};
  let file;
  let digest;
  for (const size of [50 << 20, 200 << 20]) {
    file = path.join(dir, `large-${size >> 20}`);
    digest = writeLargeFile(file, size);
    for (const [direction, input, output] of [['compress', file, `${file}.sz`], ['decompress', `${file}.sz`, file]]) {
      const args = ['--rm', ...(direction === 'decompress' ? ['-d'] : []), input];
      const command = nodeCommand(['--require', reportRss, bin, ...args]);
      const run = runKeepingInput(t, command, input, output, { env, encoding: 'utf8' });
      assert.equal(run.status, 0, run.stderr);
      assert.equal(run.stderr, '', 'no progress bar without a terminal');
      (peaks[direction] ||= []).push(Number(fs.readFileSync(rssFile, 'utf8')) * 1024);
    }
    assert.equal(sha256(file), digest);
  }
  const mib = (n) => `${(n / 1048576).toFixed(0)} MiB`;
  for (const [direction, [small, large]] of Object.entries(peaks)) {
    t.diagnostic(`peak RSS, ${direction}: ${mib(small)} for 50 MiB, ${mib(large)} for 200 MiB`);
    // A sanitizer's allocator holds freed memory back on purpose.
    if (!sanitized) assert.ok(large - small < (96 << 20), `${direction}: ${mib(small)} then ${mib(large)}`);
  }

  const script = spawnSync('script', ['--version'], { encoding: 'utf8' });
  if (script.error) return t.skip('script(1) not found for a pseudo-terminal');
  // script(1) can lose what the terminal showed when the machine is busy;
  // a run that captured nothing is tried again. A fast machine compresses
  // the file before the bar would appear: the command's clock runs fast, and
  // one thread does the work (the first redraw is a tenth of a second in).
  let shown;
  for (let attempt = 0; attempt < 3; attempt++) {
    const command = `${nodeShellWords()} --require "${fastClock}" "${bin}" -T1 -f "${file}"`;
    shown = spawnSync('script', ['-qec', command, '/dev/null'], { encoding: 'latin1' });
    assert.equal(shown.status, 0, shown.stdout);
    if (shown.stdout !== '') break;
  }
  assert.match(shown.stdout, /\rlarge-200 \[[#.]{12}\] +\d+% +[\d.]+ MiB \/ 200\.0 MiB +\d+ MiB\/s +\d+:\d\d left\x1b\[K/);
  assert.ok(shown.stdout.endsWith('\r\x1b[K'), 'the bar clears its line');
  assert.equal(sha256(file), digest);
});

// The command with its standard streams as pipes; what it wrote, once it ends.
function spawnCli(args, { preload } = {}) {
  const child = spawn(...nodeCommand([...(preload ? ['--require', preload] : []), bin, ...args]));
  const out = [];
  let err = '';
  child.stdout.on('data', (chunk) => out.push(chunk));
  child.stderr.on('data', (chunk) => { err += chunk; });
  const done = once(child, 'close').then(([status, signal]) => ({ status, signal, stdout: Buffer.concat(out), stderr: err }));
  return { child, done };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('a pipe written in odd pieces and a non-blocking standard output read late give the bytes of a file',
  { skip: process.platform === 'win32' && 'no non-blocking pipes there' }, async (t) => {
  const dir = tempDir(t);
  const data = Buffer.concat([textLike(3 << 20, 8), crypto.randomBytes(300001)]);
  const file = path.join(dir, 'data');
  fs.writeFileSync(file, data);
  const framed = cli(['-c', '-T1', file]).stdout;
  const sizes = [1, 4095, 65537, 100003, 1 << 20];
  for (const [args, input, expected] of [[['-T4'], data, framed], [['-d', '-T4'], framed, data], [['-d', '-T1'], framed, data]]) {
    const { child, done } = spawnCli(args, { preload: path.join(__dirname, 'support', 'nonblocking_stdout.js') });
    // The command meets a full pipe for a while. (Input it cannot pass on is
    // not read, so the writing below may wait for the reading to resume.)
    child.stdout.pause();
    setTimeout(() => child.stdout.resume(), 300);
    for (let at = 0, i = 0; at < input.length; i++) {
      const n = sizes[i % sizes.length];
      if (!child.stdin.write(input.subarray(at, at + n))) await once(child.stdin, 'drain');
      at += n;
      await pause(2);
    }
    child.stdin.end();
    const run = await done;
    assert.equal(run.status, 0, run.stderr);
    assert.ok(run.stdout.equals(expected), args.join(' '));
  }
});

test('a reader that leaves early ends the command with 141, quietly, both ways',
  { skip: process.platform === 'win32' && 'no SIGPIPE habit there' }, async (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'data');
  fs.writeFileSync(file, crypto.randomBytes(3 << 20));
  ok(cli([file]));
  for (const args of [['-c', file], ['-dc', `${file}.sz`]]) {
    const { child, done } = spawnCli(args);
    await once(child.stdout, 'data');
    child.stdout.destroy();
    const run = await done;
    assert.deepEqual([run.status, run.stderr], [141, ''], args.join(' '));
  }
});

// The offset of the `index`th data chunk of a framed stream (0: the first).
function dataChunkAt(framed, index) {
  for (let at = 0, seen = 0; at < framed.length; at += 4 + framed.readUIntLE(at + 1, 3)) {
    if (framed[at] <= 1 && seen++ === index) return at;
  }
  throw new Error('no such chunk');
}

// The error uncompressStream gives for `framed`.
async function streamError(framed) {
  try {
    for await (const chunk of require('../..').uncompressStream(new Blob([framed]).stream())) void chunk;
  } catch (error) {
    return error;
  }
  throw new Error('no error');
}

test('a bad chunk mid-file: the output of the chunks before it is written, then the library text', async (t) => {
  const dir = tempDir(t);
  const data = textLike(2 << 20, 9);
  const framed = cli([], { input: data }).stdout;
  const bad = Buffer.from(framed);
  bad[dataChunkAt(bad, 20) + 4] ^= 0xff;  // its checksum
  const libraryText = (await streamError(bad)).message;
  assert.match(libraryText, /bad checksum/);
  const file = path.join(dir, 'bad.sz');
  fs.writeFileSync(file, bad);
  for (const threads of ['-T1', '-T4']) {
    const run = cli(['-dc', threads, file]);
    assert.equal(run.status, 1, threads);
    assert.equal(run.stderr, `snapframe: ${file}: ${libraryText}\n`, threads);
    assert.ok(run.stdout.equals(data.subarray(0, 20 * 65536)), `${threads}: ${run.stdout.length} bytes written`);
  }
});

test('a bad chunk from a pipe whose writer stays: the command ends at once, its reader left behind',
  { skip: typeof require('../..')._runDescriptors !== 'function' && 'the JavaScript path waits for the end of the pipe' }, async () => {
  const data = textLike(3 << 20, 6);
  const framed = cli([], { input: data }).stdout;
  const bad = Buffer.from(framed);
  bad[dataChunkAt(bad, 2) + 4] ^= 0xff;
  const { child, done } = spawnCli(['-dc']);
  child.stdin.on('error', () => {});
  child.stdin.write(bad);  // and never ended
  await once(child, 'exit');
  child.stdin.destroy();
  const run = await done;
  assert.equal(run.status, 1, run.stderr);
  assert.match(run.stderr, /bad checksum/);
  assert.ok(run.stdout.equals(data.subarray(0, 2 * 65536)));
});

test('a read error is told in the system\'s words: a directory as standard input',
  { skip: process.platform === 'win32' && 'a directory does not open as a file there' }, (t) => {
  const dir = tempDir(t);
  for (const args of [['-c'], ['-d', '-f']]) {
    const stdin = fs.openSync(dir, 'r');
    const run = spawnSync(...nodeCommand([bin, ...args]), { stdio: [stdin, 'pipe', 'pipe'], encoding: 'utf8' });
    fs.closeSync(stdin);
    assert.deepEqual([run.status, run.stderr], [1, 'snapframe: (stdin): Illegal operation on a directory\n'], args.join(' '));
  }
});

// Several threads read a regular file at once: a file that changes size
// meanwhile must still give a sound stream of a prefix of it, or a clear error.
test('a file that shrinks or grows while it is read gives a prefix of it, never garbage',
  { skip: typeof require('../..')._runDescriptors !== 'function' && 'no native path on this backend' }, async (t) => {
  const run = require('../..')._runDescriptors;
  const dir = tempDir(t);
  const file = path.join(dir, 'changing');
  const original = textLike(24 << 20, 9);
  const extra = textLike(3 << 20, 10);
  const compressor = new Compressor();
  const framed = Buffer.concat([compressor.update(original), await compressor.finish()]);
  const cut = (5 << 20) + 12345;
  for (const [mode, change, threads] of [['compress', 'shrink', 8], ['compress', 'grow', 8], ['compress', 'shrink', 1],
    ['decompress', 'shrink', 8]]) {
    const label = `${mode}, ${change}, ${threads} threads`;
    fs.writeFileSync(file, mode === 'compress' ? original : framed);
    const [inFd, outFd] = [fs.openSync(file, 'r+'), fs.openSync(path.join(dir, 'out'), 'w')];
    const job = run(mode, inFd, outFd, { threads });
    // Once some input is done, mid-read (unless the machine is slow to start).
    for (const until = Date.now() + 2000; job.progress() === 0 && Date.now() < until;);
    if (change === 'shrink') fs.ftruncateSync(inFd, cut);
    else fs.writeSync(inFd, extra, 0, extra.length, original.length);
    const failure = await job.promise.then(() => null, (error) => error);
    fs.closeSync(inFd);
    fs.closeSync(outFd);
    const out = fs.readFileSync(path.join(dir, 'out'));
    const got = mode === 'compress' ? decodeStream(out, uncompressSync) : out;
    const whole = change === 'grow' ? Buffer.concat([original, extra]) : original;
    // A read that races the truncation may be given zeros past the cut by
    // the system (as any reader would be); before it, only the file's bytes.
    const sound = change === 'shrink' ? Math.min(got.length, cut) : got.length;
    assert.ok(got.subarray(0, sound).equals(whole.subarray(0, sound)), `${label}: a prefix`);
    for (let at = sound; at < got.length; at++) {
      if (got[at] !== whole[at] && got[at] !== 0) assert.fail(`${label}: byte ${at} neither the file's nor zero`);
    }
    if (mode === 'decompress') {
      // Cut mid-chunk: the chunks before it, then the reader's own text; a
      // read given zeros by the race is corrupt input, told as such.
      if (failure) assert.match(failure.message, /failed to fill whole buffer|corrupt input/, label);
    } else {
      assert.equal(failure, null, label);
      assert.ok(got.length >= (change === 'grow' ? original.length : cut), `${label}: ${got.length} bytes`);
    }
  }
});

test('the native path\'s call checks its arguments, counts progress and reports system calls as Node does',
  { skip: typeof require('../..')._runDescriptors !== 'function' && 'no native path on this backend' }, async (t) => {
  const run = require('../..')._runDescriptors;
  const dir = tempDir(t);
  const data = textLike(3 << 20, 4);
  const file = path.join(dir, 'data');
  fs.writeFileSync(file, data);
  const open = (name, flags) => fs.openSync(path.join(dir, name), flags);
  for (const args of [[], ['zip', 0, 1], ['compress', -1, 1], ['compress', 1.5, null], ['compress', '0', null],
    ['compress', 2 ** 31, null], ['decompress', 0, -2], ['compress', 0, null, { threads: -1 }], ['compress', 0, null, { level: 'x' }]]) {
    assert.throws(() => run(...args), { code: 'InvalidArg' }, JSON.stringify(args));
  }
  const { _isTerminal: isTerminal } = require('../..');
  for (const fd of [-1, 0.5, '1', undefined]) assert.throws(() => isTerminal(fd), { code: 'InvalidArg' }, String(fd));
  const fileFd = open('data', 'r');
  assert.equal(isTerminal(fileFd), false);
  fs.closeSync(fileFd);
  for (const [mode, input, output] of [['compress', 'data', 'data.sz'], ['decompress', 'data.sz', 'back']]) {
    const [inFd, outFd] = [open(input, 'r'), open(output, 'w')];
    const job = run(mode, inFd, outFd, { threads: 3 });
    assert.equal(await job.promise, undefined);
    assert.equal(job.progress(), fs.statSync(path.join(dir, input)).size, `${mode}: all the input done`);
    fs.closeSync(inFd);
    fs.closeSync(outFd);
  }
  assert.ok(fs.readFileSync(path.join(dir, 'back')).equals(data));
  // A descriptor closed before the call, for reading and for writing.
  const closed = open('data', 'r');
  fs.closeSync(closed);
  const { EBADF } = os.constants.errno;
  await assert.rejects(run('compress', closed, null).promise, { errno: -EBADF, syscall: 'fstat' });
  const inFd = open('data', 'r');
  await assert.rejects(run('compress', inFd, closed).promise, { errno: -EBADF, syscall: 'write' });
  fs.closeSync(inFd);

  // The command words a failed call as Node's own error of the same call.
  const dirFd = fs.openSync(dir, 'r');
  const nodeError = (() => {
    try {
      fs.readSync(dirFd, Buffer.alloc(1));
    } catch (error) {
      return error;
    }
  })();
  const { runNative } = require('../../lib/cli/native_path.js');
  const job = { decoding: false, inFd: dirFd, outFd: null, level: 'fast', threads: 1 };
  await assert.rejects(runNative(run, job, () => ({ clear() {} })), (error) => {
    assert.deepEqual([error.message, error.code, error.errno, error.syscall],
      [nodeError.message, nodeError.code, nodeError.errno, nodeError.syscall]);
    return true;
  });
  fs.closeSync(dirFd);

  // A codec failure: the stream transform's code and text.
  const bad = Buffer.from(fs.readFileSync(path.join(dir, 'data.sz')));
  bad[dataChunkAt(bad, 3) + 4] ^= 0xff;
  fs.writeFileSync(path.join(dir, 'bad.sz'), bad);
  const expected = await streamError(bad);
  const badFd = open('bad.sz', 'r');
  await assert.rejects(run('decompress', badFd, null, { threads: 4 }).promise,
    { code: expected.code, message: expected.message });
  fs.closeSync(badFd);
});
