'use strict';
// A large input made from the machine's own files, not repeated text: the
// first `size` bytes of a tar of /usr (binaries, libraries, text, images),
// kept in the system's temporary folder between runs.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const dir = path.join(os.tmpdir(), 'snapframe-bench');

function machineFile(size) {
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `usr-${size >> 20}MiB.tar`);
  if (fs.existsSync(file) && fs.statSync(file).size === size) return file;
  execFileSync('sh', ['-c', `tar cf - /usr/lib /usr/share /usr/bin 2>/dev/null | head -c ${size} > '${file}'`]);
  if (fs.statSync(file).size !== size) throw new Error(`/usr holds less than ${size >> 20} MiB`);
  return file;
}

module.exports = { machineFile, benchDir: dir };
