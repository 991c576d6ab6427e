#pragma once
// The command's native path, an internal export (not in the typings):
//
//   _runDescriptors(mode, inFd, outFd, options) -> { promise, progress }
//
// mode is 'compress' or 'decompress'; inFd a descriptor to read to its end;
// outFd one to write to, or null to write nothing; options { level,
// threads } as compressStream takes them. The work runs on the host's
// worker pool (Node-API async work) with the compute pool; the promise
// resolves with undefined, or rejects with the stream transforms' codec
// error, or with an Error carrying `errno` (negative, as Node's) and
// `syscall` for a failed system call. progress() is the input done so
// far. The descriptors stay open: their owner closes them after the promise
// settles. POSIX only.
//
//   _isTerminal(fd) -> boolean
//
// isatty(), so that the command need not load Node's tty module (and the
// stream modules under it) only to ask.

#include "host/node_api.h"

namespace snapframe::command {

napi_value run_descriptors(napi_env env, napi_callback_info info);
napi_value is_terminal(napi_env env, napi_callback_info info);

}  // namespace snapframe::command
