'use strict';
// The command's native path: the addon reads, frames or decodes, and
// writes the descriptors itself, so the JavaScript thread only waits and
// draws the progress bar. Only the native backend on a system whose
// descriptors the module shares with Node (not Windows) has it; elsewhere
// the command streams through JavaScript (fd_io.js).

const util = require('node:util');

function nativeRunner(snapframe) {
  return typeof snapframe._runDescriptors === 'function' ? snapframe._runDescriptors : null;
}

// A failed system call as Node itself reports one, so that the command's
// messages read the same on both paths.
function systemError(error) {
  const known = util.getSystemErrorMap().get(error.errno);
  if (!known) return error;
  const [code, text] = known;
  const wrapped = new Error(`${code}: ${text}, ${error.syscall}`);
  Object.assign(wrapped, { errno: error.errno, code, syscall: error.syscall });
  return wrapped;
}

// Runs the job; `progress` is handed a function that gives the input done
// so far. `outFd` null writes nothing.
async function runNative(run, { decoding, inFd, outFd, level, threads }, progress) {
  const job = run(decoding ? 'decompress' : 'compress', inFd, outFd, { level, threads });
  const shown = progress(job.progress);
  try {
    await job.promise;
  } catch (error) {
    throw typeof error?.errno === 'number' && typeof error.syscall === 'string' ? systemError(error) : error;
  } finally {
    shown.clear();
  }
}

module.exports = { nativeRunner, runNative };
