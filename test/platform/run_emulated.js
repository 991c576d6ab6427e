#!/usr/bin/env node
'use strict';
// Runs the packed package on another platform under an emulator: the
// tarball is unpacked into a temporary folder with the tests beside it (as
// npm would install it, so the module loaded is the one it ships, and away
// from this checkout's node_modules), then
//   1. test/platform/fingerprint.js there and here: the same module must
//      be the packed one for that platform, and its outputs byte-identical
//      to this machine's;
//   2. where it can run, the install script, which must take that module;
//   3. each JavaScript test file, several at once, each in its own Node.js
//      (the test runner's own child processes could not start under
//      qemu-user), its output in a file (under wine, Node's standard output
//      breaks on a pipe). Logs go to build-emulated/<platform>/.
//
//   node test/platform/run_emulated.js --platform=linux-arm64|win32-x64 \
//     --node=PATH --tarball=FILE [--testing-module=FILE] [--jobs=N]
//
// --testing-module names that platform's snapframe_testing.node (a cross
// build's, never shipped), which the tests of the hooks load from build/;
// without it those tests fail.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const option = (name) => {
  const found = process.argv.find((a) => a.startsWith(`--${name}=`));
  return found && found.slice(name.length + 3);
};
const platform = option('platform');
const node = option('node') && path.resolve(option('node'));
const tarball = option('tarball') && path.resolve(option('tarball'));
const testingModule = option('testing-module') && path.resolve(option('testing-module'));
const jobs = Number(option('jobs')) || Math.max(2, Math.floor(os.availableParallelism() / 2));
if (!platform || !node || !tarball) {
  console.error('usage: run_emulated.js --platform=linux-arm64|win32-x64 --node=PATH --tarball=FILE ' +
    '[--testing-module=FILE] [--jobs=N]');
  process.exit(2);
}

const work = path.join(root, 'build-emulated', platform);
const arm64Root = '/usr/aarch64-linux-gnu';

// How each platform's programs start here, and the files that cannot run
// there with the reason.
const PLATFORMS = {
  'linux-arm64': {
    prefix: ['qemu-aarch64', '-L', arm64Root],
    env: { SNAPFRAME_TEST_EMULATOR: `qemu-aarch64 -L ${arm64Root}` },
    leaveOut: {
      'packed_install.test.js': 'packs and installs with npm and the cross compilers; this runner installs the tarball instead',
      'browser.test.js': "drives this machine's Chromium with a bundler built for it; the browser entry is the same file everywhere",
    },
    // The install script's probe starts Node.js again, which the kernel
    // cannot do here without the emulator in front.
    runsInstallScript: false,
  },
  'win32-x64': {
    prefix: ['/usr/lib/wine/wine64'],
    env: { NODE_SKIP_PLATFORM_CHECK: '1', WINEDEBUG: '-all', WINEPREFIX: path.join(root, 'build-emulated', 'wine-prefix') },
    leaveOut: {
      'packed_install.test.js': 'packs and installs with npm and the cross compilers; this runner installs the tarball instead',
      'browser.test.js': "drives this machine's Chromium with a bundler built for it; the browser entry is the same file everywhere",
    },
    runsInstallScript: true,
  },
};
const target = PLATFORMS[platform];
if (!target) {
  console.error(`unknown platform ${platform}`);
  process.exit(2);
}

function unpack() {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const into = fs.mkdtempSync(path.join(os.tmpdir(), `snapframe-${platform}-`));
  process.on('exit', () => fs.rmSync(into, { recursive: true, force: true }));
  fs.chmodSync(into, 0o755);  // the thread-limit test reads it as nobody
  const untar = spawnSync('tar', ['-xzf', tarball, '-C', into], { stdio: 'inherit' });
  if (untar.status !== 0) throw new Error(`could not unpack ${tarball}`);
  const unpacked = path.join(into, 'package');
  fs.cpSync(path.join(root, 'test'), path.join(unpacked, 'test'), { recursive: true });
  if (testingModule) {
    // Alone in build/: the package still loads its prebuilt module.
    fs.mkdirSync(path.join(unpacked, 'build'));
    fs.copyFileSync(testingModule, path.join(unpacked, 'build', 'snapframe_testing.node'));
  }
  return unpacked;
}

// Runs `args` with the emulated Node in `cwd`; stdout and stderr go to `log`.
function runEmulated(args, cwd, log, timeoutMs) {
  return new Promise((resolve) => {
    const fd = fs.openSync(log, 'w');
    const [command, ...prefix] = target.prefix;
    const child = spawn(command, [...prefix, node, ...args], {
      cwd, stdio: ['ignore', fd, fd], env: { ...process.env, ...target.env },
    });
    fs.closeSync(fd);
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output: fs.readFileSync(log, 'utf8') });
    });
  });
}

async function compareFingerprints(unpacked) {
  const script = path.join('test', 'platform', 'fingerprint.js');
  const here = spawnSync(process.execPath, [script], { cwd: unpacked, encoding: 'utf8' });
  if (here.status !== 0) throw new Error(`fingerprint on this machine failed:\n${here.stderr}`);
  const there = await runEmulated([script], unpacked, path.join(work, 'fingerprint.log'), 10 * 60_000);
  const line = there.output.split(/\r?\n/).find((l) => l.startsWith('{'));
  if (there.code !== 0 || !line) throw new Error(`fingerprint on ${platform} failed:\n${there.output}`);
  const mine = JSON.parse(here.stdout);
  const theirs = JSON.parse(line);
  if (theirs.platform !== platform) throw new Error(`the emulated Node says it is ${theirs.platform}`);
  const shipped = `prebuilds/${platform}/snapframe.node`;
  if (theirs.module !== shipped) throw new Error(`${platform} loaded ${theirs.module}, not the packed ${shipped}`);
  if (JSON.stringify(theirs.digests) !== JSON.stringify(mine.digests)) {
    throw new Error(`outputs differ from ${mine.platform}:\n${JSON.stringify(mine.digests)}\n${JSON.stringify(theirs.digests)}`);
  }
  console.log(`${platform} loads ${theirs.module}; its outputs equal ${mine.platform}'s (${mine.module})`);
}

// npm's install step: it must take the packed module and build nothing.
async function runInstallScript(unpacked) {
  const run = await runEmulated([path.join('scripts', 'install.js')], unpacked, path.join(work, 'install.log'), 5 * 60_000);
  if (run.code !== 0 || fs.existsSync(path.join(unpacked, 'build', 'snapframe.node'))) {
    throw new Error(`the install script did not take the prebuilt module:\n${run.output}`);
  }
  console.log(`${platform}: the install script takes the prebuilt module`);
}

async function runSuite(unpacked) {
  const files = fs.readdirSync(path.join(unpacked, 'test', 'js')).filter((f) => f.endsWith('.test.js')).sort();
  const queue = files.filter((file) => {
    const reason = target.leaveOut[file];
    if (reason) console.log(`left out ${file}: ${reason}`);
    return !reason;
  });
  const logs = path.join(work, 'logs');
  fs.mkdirSync(logs, { recursive: true });
  const failed = [];
  async function worker() {
    for (let file = queue.shift(); file; file = queue.shift()) {
      const started = Date.now();
      const log = path.join(logs, `${file}.log`);
      const result = await runEmulated([path.join('test', 'js', file)], unpacked, log, 20 * 60_000);
      const count = (what) => (result.output.match(new RegExp(`^# ${what} (\\d+)`, 'm')) || [])[1] ?? '?';
      const seconds = ((Date.now() - started) / 1000).toFixed(0);
      const ok = result.code === 0 && count('fail') === '0';
      console.log(`${ok ? 'ok' : 'FAILED'} ${file}: ${count('pass')} passed, ${count('fail')} failed, ` +
        `${count('skipped')} skipped, ${seconds} s`);
      if (!ok) failed.push([file, log]);
    }
  }
  await Promise.all(Array.from({ length: jobs }, worker));
  for (const [file, log] of failed) {
    console.log(`\n--- ${file} (${log})`);
    const output = fs.readFileSync(log, 'utf8');
    const firstFailure = output.search(/^not ok/m);
    console.log(output.slice(Math.max(0, firstFailure - 200), firstFailure + 4000));
  }
  return failed.length === 0;
}

(async () => {
  const unpacked = unpack();
  await compareFingerprints(unpacked);
  if (target.runsInstallScript) await runInstallScript(unpacked);
  if (!(await runSuite(unpacked))) process.exit(1);
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
