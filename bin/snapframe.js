#!/usr/bin/env node
'use strict';
// snapframe: compress and decompress files in the Snappy framing format (or
// the raw block format), with the habits of gzip. Streams run in constant
// memory; outputs appear whole or not at all.

// Every run pays for what loads here, so what only some paths use (the
// output file, the progress bar, the JavaScript path's streams, Node's tty
// module and the stream modules under it) loads when a path needs it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');
const snapframe = require('..');
const { nativeRunner, runNative } = require('../lib/cli/native_path.js');

const fdIo = () => require('../lib/cli/fd_io.js');
let outputFiles = null;  // lib/cli/output_file.js, once a file is written

function isTerminal(fd) {
  return typeof snapframe._isTerminal === 'function' ? snapframe._isTerminal(fd) : require('node:tty').isatty(fd);
}

// The progress bar, on a terminal's standard error only: process.stderr
// itself is not made otherwise.
function startProgress(settings) {
  return isTerminal(2) ? require('../lib/cli/progress.js').startProgress(settings) : { clear() {} };
}

const SUFFIX = '.sz';
const MAX_RAW_LENGTH = 4294967295;
// Inputs known to be smaller stay on one thread: starting the pool would
// cost more than it saves.
const PARALLEL_FROM = 4 << 20;
const MAX_DEFAULT_THREADS = 8;
const MAX_THREADS = 1024;

const USAGE = `Usage: snapframe [options] [FILE...]

Compresses each FILE to FILE${SUFFIX} in the Snappy framing format, or with -d
decompresses FILE${SUFFIX} to FILE. With no FILE, or when FILE is -, reads
standard input and writes standard output.

  -d, --decompress  decompress
  -c, --stdout      write to standard output; keep the input files
  -t, --test        check that each FILE decodes; write nothing
  -k, --keep        keep the input files (the default)
      --rm          remove each input file once its output is complete
  -f, --force       overwrite existing output files; write compressed data
                    to a terminal
      --raw         the Snappy raw block format instead (whole file in
                    memory, at most 4 GiB)
      --fast        compress fast (the default)
      --better      compress smaller, at about half the speed
      --best        compress smallest, slowly; any of the three decodes as
                    fast as the others, with every Snappy decoder
  -T, --threads=N   compress or decompress on N threads (0: one per
                    processor); default: one per processor, at most 8, for
                    inputs over 4 MiB; the output is the same for any N
  -h, --help        show this help
      --version     show the version
`;

const OPTIONS = {
  decompress: { type: 'boolean', short: 'd' },
  stdout: { type: 'boolean', short: 'c' },
  test: { type: 'boolean', short: 't' },
  keep: { type: 'boolean', short: 'k' },
  rm: { type: 'boolean' },
  force: { type: 'boolean', short: 'f' },
  raw: { type: 'boolean' },
  fast: { type: 'boolean' },
  better: { type: 'boolean' },
  best: { type: 'boolean' },
  threads: { type: 'string', short: 'T' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean' },
};

const LEVELS = ['fast', 'better', 'best'];

class UsageError extends Error {}

function parse(argv) {
  let parsed;
  try {
    parsed = parseArgs({ args: argv, options: OPTIONS, allowPositionals: true, strict: true, tokens: true });
  } catch (error) {
    throw new UsageError(error.message);
  }
  const { values, positionals, tokens } = parsed;
  if (values.keep && values.rm) throw new UsageError('-k and --rm ask for opposite things');
  // As with gzip's levels, the last one given counts.
  const levels = tokens.filter((t) => t.kind === 'option' && LEVELS.includes(t.name));
  const level = levels.length > 0 ? levels[levels.length - 1].name : 'fast';
  const threads = values.threads === undefined ? undefined : threadCount(values.threads);
  return { ...values, level, threads, files: positionals.length > 0 ? positionals : ['-'] };
}

// -T N as zstd takes it: a count, or 0 for every processor.
function threadCount(text) {
  const count = /^\d{1,5}$/.test(text) ? Number(text) : NaN;
  if (!(count <= MAX_THREADS)) {
    throw new UsageError(`invalid thread count '${text}': give 0 (one per processor) or a count up to ${MAX_THREADS}`);
  }
  return count;
}

// What -T says, or the default for an input of `total` bytes (undefined:
// not known, as for a pipe).
function threadsFor(options, total) {
  if (options.threads !== undefined) return options.threads;
  if (total !== undefined && total <= PARALLEL_FROM) return 1;
  return Math.min(MAX_DEFAULT_THREADS, os.availableParallelism());
}

// What one input turns into: a file beside it, standard output, or nothing.
function planFor(file, options) {
  const fromStdin = file === '-';
  const label = fromStdin ? '(stdin)' : file;
  if (options.test) return { label, fromStdin, to: 'nothing' };
  if (fromStdin || options.stdout) return { label, fromStdin, to: 'stdout' };
  if (options.decompress) {
    if (!file.endsWith(SUFFIX) || path.basename(file) === SUFFIX) {
      throw new Error(`unknown suffix (not ${SUFFIX}); use -c to write to standard output`);
    }
    return { label, fromStdin, to: file.slice(0, -SUFFIX.length) };
  }
  if (file.endsWith(SUFFIX) && !options.force) {
    throw new Error(`already has the ${SUFFIX} suffix; use -f to compress it again`);
  }
  return { label, fromStdin, to: file + SUFFIX };
}

// The descriptors are asked directly: process.stdout and process.stdin
// would make a pipe non-blocking for the rest of the run.
function refuseTerminal(plan, options) {
  if (options.force) return;
  if (!options.decompress && !options.test && plan.to === 'stdout' && isTerminal(1)) {
    throw new Error('compressed data not written to a terminal; use -f to force it');
  }
  if ((options.decompress || options.test) && plan.fromStdin && isTerminal(0)) {
    throw new Error('compressed data not read from a terminal; use -f to force it');
  }
}

// The input as a web stream of whole pieces: a file (or a file given as
// standard input) read from its descriptor, a pipe or terminal through
// Node's stream of it. A directory is read as a file, which fails as it should
// (Node's stream of one ends as if it were empty).
function inputSource(inFd, onRead, total) {
  const stat = inFd === 0 ? fs.fstatSync(0) : null;
  if (stat && !stat.isFile() && !stat.isDirectory()) {
    const stream = stdinStream();
    if (stream) return fdIo().readableSource(stream, onRead);
  }
  return fdIo().descriptorSource(inFd, onRead, { seekable: total !== undefined });
}

// Node's stream of standard input; null where Node cannot make one of the
// descriptor it was given (Wine, handed a Linux pipe), which is then read
// as it is.
function stdinStream() {
  try {
    return process.stdin;
  } catch {
    return null;
  }
}

// Input to codec to descriptor (`outFd` null: nothing is written), in the
// addon where it can, else through JavaScript.
async function streamed(plan, options, inFd, outFd, total) {
  const decoding = options.decompress || options.test;
  const run = nativeRunner(snapframe);
  if (run) {
    const job = { decoding, inFd, outFd, level: options.level, threads: threadsFor(options, total) };
    return runNative(run, job, (done) => startProgress({ label: path.basename(plan.label), total, done }));
  }
  // Progress is input done: read, when compressing (the output follows at
  // once); decoding, the input whose output has been written.
  const { BatchedWriter, drainInto } = fdIo();
  let read = 0;
  const framed = decoding ? new (require('../lib/cli/framed_progress.js').FramedProgress)() : null;
  const seen = framed ? (chunk) => framed.see(chunk) : (chunk) => { read += chunk.length; };
  const source = inputSource(inFd, seen, total);
  const writer = new BatchedWriter(outFd, framed ? (n) => framed.wrote(n) : () => {});
  const done = framed ? () => framed.done : () => read;
  const progress = startProgress({ label: path.basename(plan.label), total, done });
  const threads = threadsFor(options, total);
  const output = decoding
    ? snapframe.uncompressStream(source, { threads })
    : snapframe.compressStream(source, { level: options.level, threads });
  try {
    await drainInto(output, writer);
  } finally {
    progress.clear();
  }
}

async function readAll(input, total) {
  if (total !== undefined && total > MAX_RAW_LENGTH) throw tooBig(total);
  const chunks = [];
  let size = 0;
  for await (const chunk of input) {
    size += chunk.length;
    if (size > MAX_RAW_LENGTH) throw tooBig(size);
    chunks.push(chunk);
  }
  return Buffer.concat(chunks, size);
}

// The library's own text for an input the raw format cannot hold.
function tooBig(size) {
  return new Error(`snappy: input buffer (size = ${size}) is larger than allowed (size = ${MAX_RAW_LENGTH})`);
}

async function raw(plan, options, inFd, outFd, total) {
  const data = await readAll(inputSource(inFd, undefined, total), total);
  const result = options.decompress || options.test
    ? snapframe.uncompressSync(data)
    : snapframe.compressSync(data, { level: options.level });
  if (outFd === null) return;
  const writer = new (fdIo().BatchedWriter)(outFd);
  await writer.add(result);
  await writer.end();
}

async function processOne(file, options) {
  const plan = planFor(file, options);
  refuseTerminal(plan, options);
  let total;
  let mode;
  if (!plan.fromStdin) {
    const stat = fs.statSync(file);
    if (!stat.isFile() && !stat.isFIFO()) throw new Error('not a regular file');
    total = stat.isFile() ? stat.size : undefined;
    mode = stat.mode & 0o777;
  }
  const writesFile = plan.to !== 'stdout' && plan.to !== 'nothing';
  const inFd = plan.fromStdin ? 0 : fs.openSync(file, 'r');
  let output = null;
  try {
    if (writesFile) outputFiles ??= require('../lib/cli/output_file.js');
    output = writesFile ? new outputFiles.OutputFile(plan.to, { force: options.force, mode }) : null;
    const outFd = output ? output.fd : plan.to === 'stdout' ? 1 : null;
    await (options.raw ? raw : streamed)(plan, options, inFd, outFd, total);
    if (output) output.commit();
  } catch (error) {
    if (output) output.discard();
    throw error;
  } finally {
    if (inFd !== 0) fs.closeSync(inFd);
  }
  if (options.rm && writesFile) fs.rmSync(file);
}

// Node's words for a failed system call, "CODE: text, syscall", as a stream
// transform hands a source's error on: the message alone.
const SYSTEM_MESSAGE = /^E[A-Z0-9]+: (.+?), [a-z]+(?: |$)/;

// What a user is told, in gzip's words where it has them: a system error
// as the system's description ("No such file or directory"), a framed
// stream cut short as the end of the file coming early.
function describe(error) {
  const systemPrefix = `${error.code}: `;
  let text;
  if (error.syscall && typeof error.message === 'string' && error.message.startsWith(systemPrefix)) {
    text = error.message.slice(systemPrefix.length).split(`, ${error.syscall}`)[0];
  } else if (typeof error.message === 'string') {
    text = SYSTEM_MESSAGE.exec(error.message)?.[1];
  }
  if (text) return text.charAt(0).toUpperCase() + text.slice(1);
  if (error.message === 'failed to fill whole buffer') return `unexpected end of file (${error.message})`;
  return error.message;
}

function report(label, error) {
  process.stderr.write(`snapframe: ${label ? `${label}: ` : ''}${describe(error)}\n`);
}

async function main(argv) {
  let options;
  try {
    options = parse(argv);
  } catch (error) {
    report('', error);
    process.stderr.write('Try snapframe --help\n');
    return 2;
  }
  if (options.help) {
    process.stdout.write(USAGE);
    return 0;
  }
  if (options.version) {
    process.stdout.write(`snapframe ${require('../package.json').version}\n`);
    return 0;
  }
  let failed = false;
  for (const file of options.files) {
    try {
      await processOne(file, options);
    } catch (error) {
      // The reader of standard output went away (`| head`): stop quietly,
      // as a tool killed by SIGPIPE would.
      if (error.code === 'EPIPE') return 141;
      report(file === '-' ? '(stdin)' : file, error);
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

// Ctrl-C and friends: no partial output stays behind. The tool then ends by
// the signal itself, as shells expect (they report 128 + its number), and
// at once: process.exit() would first wait for the pool's reads, and a read
// of a pipe whose writer is still there never returns.
for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
  process.on(signal, () => {
    if (outputFiles) outputFiles.discardAll();
    if (isTerminal(2)) process.stderr.write('\r\x1b[K');
    if (process.platform === 'win32') process.exit(code);
    process.removeAllListeners(signal);
    process.kill(process.pid, signal);
  });
}

main(process.argv.slice(2)).then((code) => {
  process.exitCode = code;
});
