'use strict';
// `npm run bench`: the C++ codec benchmarks (when built) for the in-process
// figures (against the reference codec; the levels beside s2; the default
// level across input sizes on text and binary data), then every Node
// benchmark in this folder, each in a process of its own. Shared helpers
// (timing.js, *_util.js) are not benchmarks.
//   node bench/node/run.js [corpus_dir]

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const args = process.argv.slice(2);
const run = (file, fileArgs) => execFileSync(file, fileArgs, { stdio: 'inherit' });

const cppBenches = [
  ['codec_bench', 'codec, in process (C++)'],
  ['levels_bench', 'levels beside s2, in process (C++ and Go)'],
  ['sweep_bench', 'default level across input sizes, in process (C++)'],
];
for (const [name, title] of cppBenches) {
  const file = path.join(__dirname, '..', '..', 'build', name);
  if (!fs.existsSync(file)) continue;
  console.log(`# ${title}`);
  run(file, args);
}

const helpers = new Set(['run.js', 'timing.js']);
for (const name of fs.readdirSync(__dirname).sort()) {
  if (!name.endsWith('.js') || helpers.has(name) || name.endsWith('_util.js')) continue;
  console.log(`\n# ${name}`);
  run(process.execPath, [path.join(__dirname, name), ...args]);
}
