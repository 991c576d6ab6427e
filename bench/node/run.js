'use strict';
// `npm run bench`: the C++ codec benchmark (when built) for the in-process
// figures, then every Node benchmark in this folder, each in a process of
// its own. Shared helpers (timing.js, *_util.js) are not benchmarks.
//   node bench/node/run.js [corpus_dir]

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const args = process.argv.slice(2);
const run = (file, fileArgs) => execFileSync(file, fileArgs, { stdio: 'inherit' });

const codecBench = path.join(__dirname, '..', '..', 'build', 'codec_bench');
if (fs.existsSync(codecBench)) {
  console.log('# codec, in process (C++)');
  run(codecBench, args);
}

const helpers = new Set(['run.js', 'timing.js']);
for (const name of fs.readdirSync(__dirname).sort()) {
  if (!name.endsWith('.js') || helpers.has(name) || name.endsWith('_util.js')) continue;
  console.log(`\n# ${name}`);
  run(process.execPath, [path.join(__dirname, name), ...args]);
}
