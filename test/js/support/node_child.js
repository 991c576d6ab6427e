'use strict';
// Starting another Node.js like the one running the tests. Under a
// user-mode emulator the kernel cannot start this Node's binary by itself,
// so SNAPFRAME_TEST_EMULATOR, a command line such as
// "qemu-aarch64 -L /usr/aarch64-linux-gnu", goes in front of it.

const emulator = (process.env.SNAPFRAME_TEST_EMULATOR || '').split(' ').filter(Boolean);

// [file, args] for spawn, spawnSync and execFileSync.
function nodeCommand(args) {
  if (emulator.length === 0) return [process.execPath, args];
  return [emulator[0], [...emulator.slice(1), process.execPath, ...args]];
}

// The same start as quoted words for a shell command line.
function nodeShellWords() {
  return [...emulator, process.execPath].map((word) => `"${word}"`).join(' ');
}

module.exports = { nodeCommand, nodeShellWords, emulated: emulator.length > 0 };
