#!/usr/bin/env node
'use strict';
// Builds the WebAssembly backend from the same codec sources as the native
// module: src/codec and the C exports of src/wasm, compiled for wasm32-wasi
// as a reactor (no imports), then the browser entry bundled with the module
// inside it.
//
//   node scripts/build_wasm.js              lib/wasm/snapframe.wasm and lib/wasm/browser.mjs
//   node scripts/build_wasm.js --if-able    the same, or one line and success when the
//                                           toolchain is missing (the tests' rebuild)
//
// Toolchain (Debian): clang-14 lld-14 wasi-libc libc++-14-dev-wasm32
// libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32. CXX_WASM names another
// clang++, WASI_SYSROOT another sysroot.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const ifAble = process.argv.includes('--if-able');
const objDir = path.join(root, 'build-wasm');
const wasmOut = path.join(root, 'lib', 'wasm', 'snapframe.wasm');
const browserOut = path.join(root, 'lib', 'wasm', 'browser.mjs');

const FLAGS = [
  '--target=wasm32-wasi', '-std=c++20', '-O2', '-DNDEBUG', '-fno-exceptions', '-fno-rtti',
  // memory.copy and 128-bit moves: the codec's copies are most of its time.
  '-msimd128', '-mbulk-memory', '-mmultivalue', '-mnontrapping-fptoint', '-msign-ext',
  '-Wall', '-Wextra', '-Werror', `-I${path.join(root, 'src')}`,
];
// The match finder keeps its 64 KiB table on the stack, more than the
// linker's default stack; placed first, an overflow traps rather than
// overwriting the data after it.
const LINK_FLAGS = ['-mexec-model=reactor', '-Wl,--strip-all', '-Wl,--gc-sections', '-Wl,--max-memory=4294967296',
  '-Wl,-z,stack-size=1048576', '-Wl,--stack-first'];

function missing(message) {
  if (ifAble) {
    console.log(`snapframe: WebAssembly build skipped: ${message}`);
    process.exit(0);
  }
  console.error(`snapframe: ${message}`);
  process.exit(1);
}

function findCompiler() {
  const sysroot = process.env.WASI_SYSROOT;
  const sysrootFlags = sysroot ? [`--sysroot=${sysroot}`] : [];
  for (const cxx of [process.env.CXX_WASM, 'clang++-14', 'clang++'].filter(Boolean)) {
    // A one-line program linked for the target proves the compiler, lld and
    // the WASI C and C++ libraries are all there.
    const probeOutput = path.join(os.tmpdir(), `snapframe-probe-${process.pid}.wasm`);
    const probe = spawnSync(cxx, [...FLAGS.slice(0, 2), ...sysrootFlags, ...LINK_FLAGS.slice(0, 1), '-x', 'c++', '-',
      '-o', probeOutput],
    { input: '#include <string>\nextern "C" int f() { return std::string("x").size(); }\n', encoding: 'utf8' });
    fs.rmSync(probeOutput, { force: true });
    if (probe.error === undefined && probe.status === 0) return { cxx, sysrootFlags };
  }
  return missing('no clang++ that links for wasm32-wasi (Debian: apt-get install clang-14 lld-14 wasi-libc ' +
    'libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32)');
}

const sources = () => ['codec', 'wasm'].flatMap((dir) => fs.readdirSync(path.join(root, 'src', dir))
  .filter((name) => name.endsWith('.cpp')).sort().map((name) => path.join(root, 'src', dir, name)));

const mtime = (file) => { try { return fs.statSync(file).mtimeMs; } catch { return -1; } };

// An object is current when it is newer than its source and every header
// its dependency file lists.
function current(object) {
  const deps = `${object}.d`;
  const built = mtime(object);
  if (built < 0 || mtime(deps) < 0) return false;
  const files = fs.readFileSync(deps, 'utf8').replace(/\\\n/g, ' ').split(/\s+/).slice(1).filter(Boolean);
  return files.every((file) => mtime(file) >= 0 && mtime(file) <= built);
}

function run(command, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: 'inherit', cwd: root });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${command} exited with ${code}`))));
  });
}

async function compileAll(cxx, sysrootFlags) {
  fs.mkdirSync(objDir, { recursive: true });
  const jobs = [];
  const objects = sources().map((source) => {
    const object = path.join(objDir, `${path.basename(path.dirname(source))}_${path.basename(source, '.cpp')}.o`);
    if (!current(object)) jobs.push([...FLAGS, ...sysrootFlags, '-MMD', '-MF', `${object}.d`, '-c', source, '-o', object]);
    return object;
  });
  const parallel = Math.max(1, Math.min(6, os.availableParallelism?.() ?? os.cpus().length));
  const workers = Array.from({ length: parallel }, async () => {
    for (let args = jobs.shift(); args; args = jobs.shift()) await run(cxx, args);
  });
  await Promise.all(workers);
  return objects;
}

function bundleBrowserEntry() {
  let esbuild;
  try {
    esbuild = require('esbuild');
  } catch {
    return missing('esbuild (a devDependency) is not installed: run npm install');
  }
  // The module travels inside the bundle: nothing to fetch, nothing for a
  // bundler of the user's to copy.
  esbuild.buildSync({
    entryPoints: [path.join(root, 'lib', 'wasm', 'browser_entry.mjs')],
    bundle: true,
    format: 'esm',
    platform: 'browser',
    target: 'es2022',
    loader: { '.wasm': 'binary' },
    outfile: browserOut,
    legalComments: 'none',
    banner: { js: '// snapframe, WebAssembly backend for browsers: built by scripts/build_wasm.js, do not edit.' },
    logLevel: 'warning',
  });
}

async function main() {
  const { cxx, sysrootFlags } = findCompiler();
  const objects = await compileAll(cxx, sysrootFlags);
  if (mtime(wasmOut) < Math.max(...objects.map(mtime))) {
    await run(cxx, [...FLAGS.slice(0, 2), ...sysrootFlags, ...LINK_FLAGS, ...objects, '-o', wasmOut]);
  }
  bundleBrowserEntry();
  console.log(`WebAssembly backend: ${path.relative(root, wasmOut)} (${fs.statSync(wasmOut).size} bytes), ` +
    `${path.relative(root, browserOut)} (${fs.statSync(browserOut).size} bytes)`);
}

main().catch((error) => {
  console.error(`snapframe: WebAssembly build failed: ${error.message}`);
  process.exit(1);
});
