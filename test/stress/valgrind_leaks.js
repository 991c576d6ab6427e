'use strict';
// Runs leak_script.js under valgrind and fails on memory definitely or
// indirectly lost from inside the addon. Node's own allocations are not
// ours to judge. (LeakSanitizer cannot serve here: Node leaves without
// running its exit-time check.)
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { report } = require('./support');

const which = spawnSync('valgrind', ['--version'], { encoding: 'utf8' });
if (which.error) {
  console.error('valgrind is not installed');
  process.exit(1);
}

const started = Date.now();
const run = spawnSync('valgrind', [
  '--leak-check=full', '--show-leak-kinds=definite,indirect', '--num-callers=40',
  process.execPath, path.join(__dirname, 'leak_script.js'),
], { encoding: 'utf8', maxBuffer: 64 << 20, env: process.env });
const log = run.stderr;
if (run.status !== 0 || !run.stdout.includes('leak tour done')) {
  console.error(run.stdout, log.slice(-4000));
  process.exit(1);
}
// Each loss record runs from its "are ... lost" line to the next blank one.
const records = log.split(/^==\d+== $/m).filter((r) => /are (definitely|indirectly) lost/.test(r));
// A promise's handle is freed by Node only when the promise is settled; one
// still pending when its worker is terminated cannot be settled any more, so
// Node keeps its 8 bytes. That is Node's, not ours: the main thread awaits
// every promise it makes, so an unsettled one there would stop the tour.
const unsettledAtWorkerEnd = (r) => /operator new[^\n]*\n[^\n]*napi_create_promise/.test(r);
const ours = records.filter((r) => /snapframe/.test(r) && !unsettledAtWorkerEnd(r));
const summary = (kind) => Number((log.match(new RegExp(`${kind} lost: ([\\d,]+) bytes`)) || [0, '0'])[1].replace(/,/g, ''));
report('valgrind', {
  seconds: (Date.now() - started) / 1000,
  definitelyLostBytes: summary('definitely'),
  indirectlyLostBytes: summary('indirectly'),
  lossRecordsInAddon: ours.length,
});
if (ours.length) {
  console.error(ours.join('\n'));
  process.exit(1);
}
