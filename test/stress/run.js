'use strict';
// Runs every stress check, each in a process of its own with a time limit,
// and prints their figures. `--short` is the quick form CI runs; names
// given pick checks (e.g. `node test/stress/run.js leaks bad_input`).
const { spawn } = require('node:child_process');
const path = require('node:path');

const short = process.argv.includes('--short');
const picked = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));

// name → time limit in seconds for the full and the short form
const checks = {
  load: [120, 60],
  faults: [120, 60],
  leaks: [240, 90],
  bad_input: [300, 150],
  memory_bounds: [60, 30],
  valgrind_leaks: [180, 120],
};

function runCheck(name, limit) {
  return new Promise((resolve) => {
    const args = ['--expose-gc', path.join(__dirname, `${name}.js`)];
    if (short) args.push('--short');
    const started = Date.now();
    const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    child.stdout.on('data', (data) => process.stdout.write(data));
    const timer = setTimeout(() => child.kill('SIGKILL'), limit * 1000);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      const seconds = ((Date.now() - started) / 1000).toFixed(1);
      const verdict = code === 0 ? 'ok' : signal === 'SIGKILL' ? `timed out after ${limit} s` : `FAILED (${signal || code})`;
      console.log(`--- ${name}: ${verdict}, ${seconds} s`);
      resolve(code === 0);
    });
  });
}

(async () => {
  let failed = 0;
  for (const [name, [full, quick]] of Object.entries(checks)) {
    if (picked.length && !picked.includes(name)) continue;
    if (!(await runCheck(name, short ? quick : full))) failed++;
  }
  process.exit(failed ? 1 : 0);
})();
