#!/usr/bin/env node
'use strict';
// Configures and builds the addon with CMake, using the Node-API headers of
// the Node.js that runs this script (no download needed).
//
//   node scripts/build.js                  addon only, Release, in build/
//   node scripts/build.js --all            every target (tests, benchmarks)
//   node scripts/build.js --build-dir=DIR --sanitize=address,undefined
//   node scripts/build.js --target=linux-arm64 [--all]
//                                          a cross build for another platform
//                                          (linux-arm64, win32-x64; see TARGETS)
//                                          in build-<target>/
//   node scripts/build.js --prebuilt [--target=T,T|all]
//                                          the module shipped in the package:
//                                          baseline instruction set, C++ runtime
//                                          linked in, copied to
//                                          prebuilds/<platform>-<arch>/; this
//                                          machine's platform unless --target
//   extra -D... arguments are passed to the configure step.
//
// A missing tool ends the script with one line saying what to install.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
const option = (name) => {
  const found = args.find((a) => a.startsWith(`--${name}=`));
  return found && found.slice(name.length + 3);
};

const prebuilt = args.includes('--prebuilt');
const sanitize = option('sanitize');
const buildAll = args.includes('--all');
const defines = args.filter((a) => a.startsWith('-D'));
const host = `${process.platform}-${process.arch}`;

// Platforms this machine builds for besides its own, each with a CMake
// toolchain file and the Debian package of its compiler. Cross builds take
// the Node-API headers (and, for Windows, the list of node.exe's exports)
// from the node-api-headers npm package.
const TARGETS = {
  'linux-x64': {},
  'linux-arm64': { toolchain: 'aarch64-linux-gnu.cmake', compiler: 'aarch64-linux-gnu-g++', apt: 'g++-aarch64-linux-gnu' },
  'win32-x64': {
    toolchain: 'x86_64-w64-mingw32.cmake',
    compiler: 'x86_64-w64-mingw32-g++-posix',
    apt: 'g++-mingw-w64-x86-64-posix',
    importsFromDef: true,
  },
};

function fail(message) {
  console.error(`snapframe: ${message}`);
  process.exit(1);
}

function onPath(command) {
  return spawnSync(command, ['--version'], { stdio: 'ignore' }).error === undefined;
}

function checkTools(target) {
  if (!onPath('cmake')) {
    fail('cmake not found: install CMake 3.20 or newer (Debian/Ubuntu: apt-get install cmake; ' +
      'macOS: brew install cmake) and run npm install again');
  }
  if (target !== host) {
    if (!onPath(TARGETS[target].compiler)) {
      fail(`${TARGETS[target].compiler} not found: the ${target} build needs it ` +
        `(Debian/Ubuntu: apt-get install ${TARGETS[target].apt})`);
    }
    return;
  }
  const compilers = [process.env.CXX, 'c++', 'g++', 'clang++'].filter(Boolean);
  if (!compilers.some(onPath)) {
    fail('no C++ compiler found (tried ' + compilers.join(', ') + '): install g++ 12 or clang 14 or newer ' +
      '(Debian/Ubuntu: apt-get install g++) and run npm install again');
  }
}

// Where the node-api-headers package is: installed beside the package, or
// fetched by npm into build-node/ (never into the package's dependencies).
function nodeApiHeadersPackage() {
  const local = path.join(root, 'build-node', 'node-api-headers');
  for (const paths of [[root], [local]]) {
    try {
      return path.dirname(require.resolve('node-api-headers/package.json', { paths }));
    } catch {
      // not there; next
    }
  }
  console.log('> npm install node-api-headers into build-node/ (for the cross builds)');
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  const result = spawnSync(npm, ['install', '--prefix', local, '--no-save', '--no-package-lock', '--no-audit',
    '--no-fund', 'node-api-headers@1'], { stdio: 'inherit' });
  if (result.status !== 0) fail('could not install node-api-headers with npm, which the cross builds need');
  return path.dirname(require.resolve('node-api-headers/package.json', { paths: [local] }));
}

function nodeIncludeDir() {
  const fromPackage = (() => {
    try {
      return path.join(path.dirname(require.resolve('node-api-headers/package.json', { paths: [root] })), 'include');
    } catch {
      return undefined;
    }
  })();
  const candidates = [...new Set([
    path.join(path.dirname(path.dirname(process.execPath)), 'include', 'node'),
    '/usr/include/node',
    '/usr/local/include/node',
    fromPackage,
  ].filter(Boolean))];
  const found = candidates.find((dir) => fs.existsSync(path.join(dir, 'node_api.h')));
  if (!found) {
    fail(`Node-API headers (node_api.h) not found in ${candidates.join(', ')}: install them ` +
      '(Debian/Ubuntu: apt-get install libnode-dev; anywhere: npm install node-api-headers) ' +
      'and run npm install again');
  }
  return found;
}

function run(command, commandArgs) {
  console.log(`> ${command} ${commandArgs.join(' ')}`);
  const result = spawnSync(command, commandArgs, { stdio: 'inherit', cwd: root });
  if (result.error) fail(`${command} could not be started: ${result.error.message}`);
  if (result.status !== 0) fail(`${command} failed (exit code ${result.status ?? result.signal}); its output is above`);
}

const jobs = String(typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);

function targetsAsked() {
  const asked = option('target');
  if (!asked) return [host];
  const list = asked === 'all' ? Object.keys(TARGETS) : asked.split(',');
  for (const target of list) {
    if (!TARGETS[target]) fail(`unknown target ${target}: one of ${Object.keys(TARGETS).join(', ')}`);
    if (target !== host && !TARGETS[target].toolchain) fail(`${target} builds only on ${target} itself`);
  }
  return list;
}

function build(target) {
  checkTools(target);
  const cross = target !== host;
  const defaultDir = (prebuilt ? 'build-prebuilt' : 'build') + (cross ? `-${target}` : '');
  const buildDir = path.resolve(root, option('build-dir') || defaultDir);
  const platformArgs = [];
  if (cross) {
    const headers = nodeApiHeadersPackage();
    platformArgs.push(`-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'toolchains', TARGETS[target].toolchain)}`,
      `-DNODE_API_INCLUDE_DIR=${path.join(headers, 'include')}`);
    if (TARGETS[target].importsFromDef) platformArgs.push(`-DNODE_API_DEF=${path.join(headers, 'def', 'node_api.def')}`);
  } else {
    platformArgs.push(`-DNODE_API_INCLUDE_DIR=${nodeIncludeDir()}`);
  }
  run('cmake', [
    '-S', root,
    '-B', buildDir,
    '-DCMAKE_BUILD_TYPE=Release',
    ...platformArgs,
    // Set every time: CMake keeps a cached value, and the shipped module must
    // never carry a sanitizer from an earlier configure of the same folder.
    `-DSNAPFRAME_SANITIZE=${prebuilt ? '' : sanitize || ''}`,
    ...(prebuilt ? ['-DSNAPFRAME_PORTABLE=ON', '-DSNAPFRAME_TESTS=OFF'] : []),
    ...defines,
  ]);
  run('cmake', ['--build', buildDir, '-j', jobs, ...(buildAll ? [] : ['--target', 'snapframe_addon'])]);

  if (prebuilt) {
    const [platform, arch] = target.split('-');
    const destination = require('../lib/addon.js').prebuiltPath(platform, arch);
    fs.mkdirSync(path.dirname(destination), { recursive: true });
    fs.copyFileSync(path.join(buildDir, 'snapframe.node'), destination);
    console.log(`prebuilt module: ${path.relative(root, destination)}`);
  }
}

for (const target of targetsAsked()) build(target);
