#!/usr/bin/env node
'use strict';
// Configures and builds the addon with CMake, using the Node-API headers of
// the Node.js that runs this script (no download needed).
//
//   node scripts/build.js                  addon only, Release, in build/
//   node scripts/build.js --all            every target (tests, benchmarks)
//   node scripts/build.js --build-dir=DIR --sanitize=address,undefined
//   node scripts/build.js --prebuilt       the module shipped in the package:
//                                          baseline x86-64, C++ runtime linked in,
//                                          copied to prebuilds/<platform>-<arch>/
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
const buildDir = path.resolve(root, option('build-dir') || (prebuilt ? 'build-prebuilt' : 'build'));
const sanitize = option('sanitize');
const buildAll = args.includes('--all');
const defines = args.filter((a) => a.startsWith('-D'));

function fail(message) {
  console.error(`snapframe: ${message}`);
  process.exit(1);
}

function onPath(command) {
  return spawnSync(command, ['--version'], { stdio: 'ignore' }).error === undefined;
}

function checkTools() {
  if (!onPath('cmake')) {
    fail('cmake not found: install CMake 3.20 or newer (Debian/Ubuntu: apt-get install cmake; ' +
      'macOS: brew install cmake) and run npm install again');
  }
  const compilers = [process.env.CXX, 'c++', 'g++', 'clang++'].filter(Boolean);
  if (!compilers.some(onPath)) {
    fail('no C++ compiler found (tried ' + compilers.join(', ') + '): install g++ 12 or clang 14 or newer ' +
      '(Debian/Ubuntu: apt-get install g++) and run npm install again');
  }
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

checkTools();
const jobs = String(typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);

run('cmake', [
  '-S', root,
  '-B', buildDir,
  '-DCMAKE_BUILD_TYPE=Release',
  `-DNODE_API_INCLUDE_DIR=${nodeIncludeDir()}`,
  // Set every time: CMake keeps a cached value, and the shipped module must
  // never carry a sanitizer from an earlier configure of the same folder.
  `-DSNAPFRAME_SANITIZE=${prebuilt ? '' : sanitize || ''}`,
  ...(prebuilt ? ['-DSNAPFRAME_PORTABLE=ON', '-DSNAPFRAME_TESTS=OFF'] : []),
  ...defines,
]);
run('cmake', ['--build', buildDir, '-j', jobs, ...(buildAll ? [] : ['--target', 'snapframe_addon'])]);

if (prebuilt) {
  const target = require('../lib/addon.js').prebuiltPath();
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.copyFileSync(path.join(buildDir, 'snapframe.node'), target);
  console.log(`prebuilt module: ${path.relative(root, target)}`);
}
