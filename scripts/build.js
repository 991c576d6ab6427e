#!/usr/bin/env node
'use strict';
// Configures and builds the addon with CMake, using the Node-API headers of
// the Node.js that runs this script (no download needed).
//
//   node scripts/build.js                  addon only, Release, in build/
//   node scripts/build.js --all            every target (tests, benchmarks)
//   node scripts/build.js --build-dir=DIR --sanitize=address,undefined
//   extra -D... arguments are passed to the configure step.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
const option = (name) => {
  const found = args.find((a) => a.startsWith(`--${name}=`));
  return found && found.slice(name.length + 3);
};

const buildDir = path.resolve(root, option('build-dir') || 'build');
const sanitize = option('sanitize');
const buildAll = args.includes('--all');
const defines = args.filter((a) => a.startsWith('-D'));

function nodeIncludeDir() {
  const candidates = [
    path.join(path.dirname(path.dirname(process.execPath)), 'include', 'node'),
    '/usr/include/node',
    '/usr/local/include/node',
  ];
  const found = candidates.find((dir) => fs.existsSync(path.join(dir, 'node_api.h')));
  if (!found) {
    throw new Error(`node_api.h not found; looked in:\n  ${candidates.join('\n  ')}`);
  }
  return found;
}

function run(command, commandArgs) {
  console.log(`> ${command} ${commandArgs.join(' ')}`);
  execFileSync(command, commandArgs, { stdio: 'inherit', cwd: root });
}

const jobs = String(typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);

run('cmake', [
  '-S', root,
  '-B', buildDir,
  '-DCMAKE_BUILD_TYPE=Release',
  `-DNODE_API_INCLUDE_DIR=${nodeIncludeDir()}`,
  ...(sanitize ? [`-DSNAPFRAME_SANITIZE=${sanitize}`] : []),
  ...defines,
]);
run('cmake', ['--build', buildDir, '-j', jobs, ...(buildAll ? [] : ['--target', 'snapframe_addon'])]);
