'use strict';
// The package as npm ships it: packed, installed into an empty folder with
// no network, then used by name. Once with the prebuilt module, once built
// from source as on a platform that has none.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { nativeOnly } = require('./support/backend');

const root = path.join(__dirname, '..', '..');
// The npm that came with the Node.js running the tests, else the one on PATH.
const npmCli = [path.join(path.dirname(process.execPath), '..', 'lib', 'node_modules', 'npm', 'bin', 'npm-cli.js')]
  .find((file) => fs.existsSync(file));
const npm = (args, options) => (npmCli
  ? execFileSync(process.execPath, [npmCli, ...args], { encoding: 'utf8', ...options })
  : execFileSync('npm', args, { encoding: 'utf8', ...options }));

const ROUND_TRIP = `
  const s = require('snapframe');
  const data = Buffer.from('packed and installed '.repeat(1000));
  if (!s.uncompressSync(s.compressSync(data)).equals(data)) process.exit(2);
  import('snapframe').then((m) => console.log(m.compressSync === s.compressSync ? 'ok' : 'mismatch'));
`;

// The WebAssembly entry, installed: by require and import, and writing what
// the main entry writes.
const WASM_ENTRY = `
  const s = require('snapframe');
  const w = require('snapframe/wasm');
  const data = Buffer.from('packed and installed, on WebAssembly '.repeat(1000));
  if (w.backend !== 'wasm' || !w.compressSync(data).equals(s.compressSync(data))) process.exit(2);
  if (!w.uncompressSync(s.compressSync(data)).equals(data)) process.exit(3);
  import('snapframe/wasm').then((m) => console.log(m.compressSync === w.compressSync ? 'ok' : 'mismatch'));
`;

// The names of the test-only module's hooks (test/addon), as they appear
// in its binary.
const hasTestHooks = (bytes) => ['_testing', 'runtimeRunsTask'].some((name) => bytes.includes(name));

// Another build under test (the sanitizer run) is not what the package ships;
// the run of the WebAssembly backend has the same package to pack.
const skip = (Boolean(process.env.SNAPFRAME_ADDON_PATH) && 'SNAPFRAME_ADDON_PATH names another build') ||
  nativeOnly;

test('the packed tarball installs offline and round-trips, prebuilt or built from source', { skip }, async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'snapframe-pack-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const tarball = path.join(work, npm(['pack', '--silent', '--pack-destination', work], { cwd: root }).trim().split('\n').pop());

  const listing = execFileSync('tar', ['-tzf', tarball], { encoding: 'utf8' }).split('\n').filter(Boolean);
  for (const platform of ['linux-x64', 'linux-arm64', 'win32-x64']) {
    const module = `package/prebuilds/${platform}/snapframe.node`;
    assert.ok(listing.includes(module), `${platform} module shipped`);
    const bytes = execFileSync('tar', ['-xzOf', tarball, module], { maxBuffer: 1 << 26 });
    assert.ok(!hasTestHooks(bytes), `${platform}: the shipped module has no test hooks`);
  }
  assert.ok(listing.includes('package/LICENSE'));
  for (const file of listing) assert.doesNotMatch(file, /^package\/(test|bench|fuzz|examples|build[^/]*|node_modules|\.ci)\//, file);
  assert.ok(listing.includes('package/bin/snapframe.js'));
  const wasmFiles = ['lib/wasm/snapframe.wasm', 'lib/wasm/browser.mjs', 'lib/wasm/browser.d.mts', 'wasm.js', 'wasm.mjs',
    'wasm.d.ts'];
  for (const file of wasmFiles) {
    assert.ok(listing.includes(`package/${file}`), `${file} shipped`);
  }

  const env = { ...process.env, npm_config_audit: 'false', npm_config_fund: 'false', npm_config_update_notifier: 'false' };
  for (const [label, extra] of [['prebuilt', {}], ['from source', { SNAPFRAME_BUILD_FROM_SOURCE: '1' }]]) {
    const app = path.join(work, label.replace(' ', '-'));
    fs.mkdirSync(app);
    fs.writeFileSync(path.join(app, 'package.json'), '{"name":"app","version":"1.0.0","private":true}');
    npm(['install', '--offline', tarball], { cwd: app, env: { ...env, ...extra }, stdio: 'pipe' });
    const installed = path.join(app, 'node_modules', 'snapframe');
    assert.equal(fs.existsSync(path.join(installed, 'build', 'snapframe.node')), label === 'from source', label);
    if (label === 'from source') {
      assert.ok(!hasTestHooks(fs.readFileSync(path.join(installed, 'build', 'snapframe.node'))), label);
      assert.deepEqual(fs.readdirSync(path.join(installed, 'build')).filter((f) => f.endsWith('.node')),
        ['snapframe.node'], 'no test-only module built from the package');
    }
    const out = execFileSync(process.execPath, ['-e', ROUND_TRIP], { cwd: app, env, encoding: 'utf8' });
    assert.equal(out.trim(), 'ok', label);
    assert.equal(execFileSync(process.execPath, ['-e', WASM_ENTRY], { cwd: app, env, encoding: 'utf8' }).trim(), 'ok');
    const command = path.join(app, 'node_modules', '.bin', 'snapframe');
    const framed = execFileSync(command, [], { input: 'through the installed command', env });
    assert.equal(execFileSync(command, ['-d'], { input: framed, env, encoding: 'utf8' }), 'through the installed command');
  }

  // A platform with no prebuilt module and no compiler: the install script
  // says so in a line and succeeds, and the package runs on WebAssembly.
  const installed = path.join(work, 'prebuilt', 'node_modules', 'snapframe');
  fs.rmSync(path.join(installed, 'prebuilds'), { recursive: true });
  const bare = path.join(work, 'bare-bin');
  fs.mkdirSync(bare);
  fs.symlinkSync(process.execPath, path.join(bare, 'node'));
  const bareEnv = { ...env, PATH: bare, SNAPFRAME_BACKEND: '' };
  const install = spawnSync(process.execPath, [path.join(installed, 'scripts', 'install.js')],
    { cwd: installed, env: bareEnv, encoding: 'utf8' });
  assert.equal(install.status, 0, install.stdout + install.stderr);
  assert.match(install.stdout, /^snapframe: no native module; using the WebAssembly backend$/m);
  const used = execFileSync(process.execPath, ['-e', `${ROUND_TRIP}; console.log(s.backend)`],
    { cwd: path.join(work, 'prebuilt'), env: bareEnv, encoding: 'utf8' });
  assert.deepEqual(used.trim().split('\n'), ['wasm', 'ok']);
});
