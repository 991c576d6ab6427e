'use strict';
// The snapframe command as a user runs it, beside zstd -1 (-T0 and one
// thread), lz4 -1 and pigz -1 (whichever are installed), on one large file
// made from the machine's own files: the first SIZE bytes of a tar of /usr.
// Compress and decompress, with output to /dev/null; the command also on
// 1, 2, 4 and 8 threads, and from standard input; peak RSS of the default
// runs. Rounds alternate between the tools, and each figure is the best
// round, so load that comes and goes hits all alike. Node.js's own start-up
// (`node -e 0`) is timed in the same rounds: a fixed cost of every run of
// the command, which caps what more threads can gain; where
// NODE_EXTRA_CA_CERTS is set, the command also runs without it. Draws
// bench/command_chart.svg.
//   node bench/node/command.js [size_mib]     (default 512)
// BASELINE_BIN=path/to/bin/snapframe.js adds another build of the command
// (say main's, from a second worktree) in the same rounds, for a before
// and after. Last, the command's native job alone, in this process (no
// start-up, the pool already running), on 1, 2, 4 and 8 threads: how the
// work itself scales.
// Targets: default threads >= 1.3x zstd -1 -T0 and >= 3x lz4 -1
// compressing, >= 1.2x lz4 -dc decompressing; -T4 >= 3.2x -T1 both ways;
// peak RSS below 200 MiB.

const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { barChart } = require('./svg_bars');
const { machineFile, benchDir: dir } = require('./machine_files');

const SIZE = Number(process.argv[2] || 512) << 20;
const ROUNDS = 3;
const BIN = path.join(__dirname, '..', '..', 'bin', 'snapframe.js');
const OUT = path.join(__dirname, '..', 'command_chart.svg');

const has = (tool) => spawnSync(tool, ['--version'], { stdio: 'ignore' }).status === 0;

// Wall seconds of one run, stdin and stdout on files; peak RSS (KiB) when
// GNU time is there to tell.
function run(argv, { stdin, timeRss, env }) {
  const input = stdin ? fs.openSync(stdin, 'r') : 'ignore';
  const output = fs.openSync('/dev/null', 'w');
  const rssFile = path.join(dir, 'rss');
  const [cmd, ...args] = timeRss ? ['/usr/bin/time', '-f', '%M', '-o', rssFile, ...argv] : argv;
  const start = process.hrtime.bigint();
  const done = spawnSync(cmd, args, { stdio: [input, output, 'pipe'], env });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (typeof input === 'number') fs.closeSync(input);
  fs.closeSync(output);
  if (done.status !== 0) throw new Error(`${argv.join(' ')} failed: ${done.stderr}`);
  return { seconds, rssKiB: timeRss ? Number(fs.readFileSync(rssFile, 'utf8').trim().split('\n').pop()) : undefined };
}

// Seconds of the native job from `file` to /dev/null, best of ROUNDS, per
// thread count; null where the backend has no native path.
async function jobTimes(mode, file, threads) {
  const runJob = require('../..')._runDescriptors;
  if (typeof runJob !== 'function') return null;
  const out = fs.openSync('/dev/null', 'w');
  const best = {};
  for (let round = 0; round < ROUNDS; round++) {
    for (const n of threads) {
      const fd = fs.openSync(file, 'r');
      const start = process.hrtime.bigint();
      await runJob(mode, fd, out, { threads: n }).promise;
      best[n] = Math.min(best[n] ?? Infinity, Number(process.hrtime.bigint() - start) / 1e9);
      fs.closeSync(fd);
    }
  }
  fs.closeSync(out);
  return best;
}

async function main() {
  const input = machineFile(SIZE);
  const node = process.execPath;
  const sz = `${input}.sz`;
  execFileSync('sh', ['-c', `'${node}' '${BIN}' -c '${input}' > '${sz}'`]);
  const tools = [];
  const threads = [1, 2, 4, 8];
  tools.push({ name: 'snapframe', c: [node, BIN, '-c', input], d: [node, BIN, '-dc', sz], rss: true });
  for (const n of threads) tools.push({ name: `snapframe -T${n}`, c: [node, BIN, `-T${n}`, '-c', input], d: [node, BIN, `-T${n}`, '-dc', sz] });
  tools.push({ name: 'snapframe < stdin', c: [node, BIN, '-c'], cStdin: input });
  // A real pipe, as `tar c dir | snapframe` gives it (cat's own time included).
  const piped = (bin, flags, file) => ['sh', '-c', `cat '${file}' | '${node}' '${bin}' ${flags}`];
  tools.push({ name: 'snapframe | pipe', c: piped(BIN, '-c', input), d: piped(BIN, '-dc', sz) });
  const baseline = process.env.BASELINE_BIN;
  if (baseline) {
    for (const flags of [[], ['-T1'], ['-T4']]) {
      tools.push({ name: ['baseline', ...flags].join(' '), c: [node, baseline, ...flags, '-c', input], d: [node, baseline, ...flags, '-dc', sz], baseline: true });
    }
    tools.push({ name: 'baseline < stdin', c: [node, baseline, '-c'], cStdin: input, baseline: true });
    tools.push({ name: 'baseline | pipe', c: piped(baseline, '-c', input), d: piped(baseline, '-dc', sz), baseline: true });
  }
  if (has('zstd')) {
    execFileSync('sh', ['-c', `zstd -q -f -1 -T0 -c '${input}' > '${input}.zst'`]);
    tools.push({ name: 'zstd -1 -T0', c: ['zstd', '-q', '-1', '-T0', '-c', input], d: ['zstd', '-q', '-dc', `${input}.zst`] });
    tools.push({ name: 'zstd -1', c: ['zstd', '-q', '-1', '-c', input], d: ['zstd', '-q', '-T1', '-dc', `${input}.zst`] });
  }
  if (has('lz4')) {
    execFileSync('sh', ['-c', `lz4 -q -f -1 -c '${input}' > '${input}.lz4'`]);
    tools.push({ name: 'lz4 -1', c: ['lz4', '-q', '-1', '-c', input], d: ['lz4', '-q', '-dc', `${input}.lz4`] });
  }
  if (has('pigz')) {
    execFileSync('sh', ['-c', `pigz -1 -c '${input}' > '${input}.gz'`]);
    tools.push({ name: 'pigz -1', c: ['pigz', '-1', '-c', input], d: ['pigz', '-dc', `${input}.gz`] });
  }
  tools.push({ name: 'node -e 0', c: [node, '-e', '0'], startup: true });
  // NODE_EXTRA_CA_CERTS makes Node.js parse the file's certificates at every
  // start, before any script runs (40-70 ms here); the command never uses
  // them. Where it is set, the command is also timed without it: what the
  // same machine gives a user who does not set it.
  const withoutCaFile = process.env.NODE_EXTRA_CA_CERTS ? { ...process.env, NODE_EXTRA_CA_CERTS: '' } : undefined;
  if (withoutCaFile) {
    for (const flags of [[], ['-T1'], ['-T4']]) {
      tools.push({ name: ['snapframe', ...flags, '(no CA file)'].join(' '), c: [node, BIN, ...flags, '-c', input], d: [node, BIN, ...flags, '-dc', sz], env: withoutCaFile, noCaFile: true });
    }
    tools.push({ name: 'node -e 0 (no CA file)', c: [node, '-e', '0'], startup: true, env: withoutCaFile });
  }
  const timeRss = fs.existsSync('/usr/bin/time');
  const best = {};
  const rss = {};
  for (let round = 0; round < ROUNDS; round++) {
    for (const tool of tools) {
      for (const direction of ['c', 'd']) {
        if (!tool[direction]) continue;
        const stdin = direction === 'c' ? tool.cStdin : undefined;
        const measured = run(tool[direction], { stdin, timeRss: timeRss && tool.rss, env: tool.env });
        const key = `${direction} ${tool.name}`;
        best[key] = Math.min(best[key] ?? Infinity, measured.seconds);
        if (measured.rssKiB) rss[key] = Math.max(rss[key] ?? 0, measured.rssKiB);
      }
    }
  }
  const mbps = (key) => SIZE / best[key] / 1e6;
  const ratio = (a, b) => (best[b] && best[a] ? `${(best[b] / best[a]).toFixed(2)}x` : 'n/a');
  const sizes = Object.fromEntries(['sz', 'zst', 'lz4', 'gz'].map((ext) => [ext, fs.existsSync(`${input}.${ext}`) ? fs.statSync(`${input}.${ext}`).size / SIZE : undefined]));
  const load = os.loadavg()[0].toFixed(1);
  console.log(`${SIZE >> 20} MiB of /usr (tar), ${os.availableParallelism()} processors, load average ${load}; best of ${ROUNDS} rounds, output to /dev/null`);
  console.log(`sizes: .sz ${sizes.sz?.toFixed(3)}, zstd -1 ${sizes.zst?.toFixed(3)}, lz4 -1 ${sizes.lz4?.toFixed(3)}, pigz -1 ${sizes.gz?.toFixed(3)} of the input`);
  const startup = best['c node -e 0'];
  console.log(`Node.js start-up (node -e 0): ${startup.toFixed(3)} s${process.env.NODE_EXTRA_CA_CERTS ? ', NODE_EXTRA_CA_CERTS set (parsed at every start)' : ''}`);
  for (const direction of ['c', 'd']) {
    console.log(direction === 'c' ? 'compress' : 'decompress');
    for (const tool of tools) {
      if (tool.startup) continue;
      const key = `${direction} ${tool.name}`;
      if (best[key] === undefined) continue;
      const memory = rss[key] ? `, peak RSS ${(rss[key] / 1024).toFixed(0)} MiB` : '';
      console.log(`  ${tool.name.padEnd(18)} ${best[key].toFixed(3)} s  ${mbps(key).toFixed(0).padStart(5)} MB/s${memory}`);
    }
  }
  console.log('ratios (how many times as fast)');
  console.log(`  compress:   default vs zstd -1 -T0 ${ratio('c snapframe', 'c zstd -1 -T0')}, vs zstd -1 ${ratio('c snapframe', 'c zstd -1')}, vs lz4 -1 ${ratio('c snapframe', 'c lz4 -1')}, vs pigz -1 ${ratio('c snapframe', 'c pigz -1')}; -T4 vs -T1 ${ratio('c snapframe -T4', 'c snapframe -T1')}; file vs stdin ${ratio('c snapframe', 'c snapframe < stdin')}, vs a pipe ${ratio('c snapframe', 'c snapframe | pipe')}`);
  console.log(`  decompress: default vs lz4 -dc ${ratio('d snapframe', 'd lz4 -1')}, vs zstd -dc ${ratio('d snapframe', 'd zstd -1 -T0')}, vs pigz -dc ${ratio('d snapframe', 'd pigz -1')}; -T4 vs -T1 ${ratio('d snapframe -T4', 'd snapframe -T1')}`);
  // Past the start-up: what the threads gain on the work itself.
  const net = (a, b) => `${((best[b] - startup) / (best[a] - startup)).toFixed(2)}x`;
  console.log(`  less start-up: -T4 vs -T1 ${net('c snapframe -T4', 'c snapframe -T1')} compress, ${net('d snapframe -T4', 'd snapframe -T1')} decompress`);
  if (withoutCaFile) {
    const plain = (flags) => `snapframe${flags} (no CA file)`;
    console.log(`  without NODE_EXTRA_CA_CERTS (start-up ${best['c node -e 0 (no CA file)'].toFixed(3)} s): compress default vs zstd -1 -T0 ${ratio(`c ${plain('')}`, 'c zstd -1 -T0')}, -T4 vs -T1 ${ratio(`c ${plain(' -T4')}`, `c ${plain(' -T1')}`)}; decompress default vs lz4 -dc ${ratio(`d ${plain('')}`, 'd lz4 -1')}, -T4 vs -T1 ${ratio(`d ${plain(' -T4')}`, `d ${plain(' -T1')}`)}`);
  }

  const jobs = {};
  for (const [mode, file] of [['compress', input], ['decompress', sz]]) jobs[mode] = await jobTimes(mode, file, threads);
  if (jobs.compress) {
    const line = (mode) => threads.map((n) => `${(jobs[mode][n] * 1000).toFixed(0)}`).join(' / ');
    const gain = (mode, n) => `${(jobs[mode][1] / jobs[mode][n]).toFixed(2)}x`;
    console.log(`  the native job alone, in process, ms on ${threads.join(' / ')} threads: compress ${line('compress')}, decompress ${line('decompress')}`);
    console.log(`    -T4 vs -T1 ${gain('compress', 4)} compress, ${gain('decompress', 4)} decompress; -T8 vs -T1 ${gain('compress', 8)} / ${gain('decompress', 8)}`);
  }

  if (baseline) {
    console.log('  against the baseline build:');
    for (const name of ['', ' -T1', ' -T4', ' < stdin', ' | pipe']) {
      console.log(`    snapframe${name}: compress ${ratio(`c snapframe${name}`, `c baseline${name}`)}, decompress ${ratio(`d snapframe${name}`, `d baseline${name}`)}`);
    }
  }

  const rows = (direction) => tools.filter((tool) => !tool.startup && !tool.baseline && !tool.noCaFile && best[`${direction} ${tool.name}`] !== undefined)
    .map((tool) => [tool.name, mbps(`${direction} ${tool.name}`)]);
  const cpu = (os.cpus()[0] || { model: 'unknown CPU' }).model.trim();
  fs.writeFileSync(OUT, barChart({
    title: 'The command on a large file, MB/s of uncompressed data (higher is better)',
    sections: [['compress', rows('c')], ['decompress', rows('d')]],
    caption: `${SIZE >> 20} MiB tar of /usr, output to /dev/null, best of ${ROUNDS}; ${os.availableParallelism()} processors, load ${load}; Node.js ${process.versions.node}; ${cpu}`,
    colourOf: (label) => (label.startsWith('snapframe') ? (label === 'snapframe' ? '#2f7ed8' : '#7fb2e5') : '#999'),
    labelWidth: 160,
  }));
  console.log(`wrote ${path.relative(process.cwd(), OUT)}`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
