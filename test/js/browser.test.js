'use strict';
// The browser entry in a real browser: headless Chromium opens a page that
// a small HTTP server of this test serves on 127.0.0.1. The page imports
// the entry the package's `browser` condition names, and a bundle made from
// the package name, runs test/browser/checks.mjs on each (native bytes,
// Response bodies through the stream transforms, a stream the native
// module wrote) and posts the results back.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { textLike } = require('./support/framing');
const { pseudoRandomBytes } = require('./support/cases');
const { backend } = require('./support/backend');

const root = path.join(__dirname, '..', '..');
const pageDir = path.join(root, 'test', 'browser');
const browserEntry = path.join(root, require('../../package.json').exports['.'].browser.default);

// SNAPFRAME_CHROMIUM names the browser; else the first of these on PATH.
function findChromium() {
  if (process.env.SNAPFRAME_CHROMIUM) return process.env.SNAPFRAME_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  return undefined;
}

function hasEsbuild() {
  try {
    require.resolve('esbuild');
    return true;
  } catch {
    return false;
  }
}

const chromium = findChromium();
const skip = (backend !== 'native' && 'runs with the native backend run, which writes the reference bytes') ||
  (!fs.existsSync(browserEntry) && 'the browser entry is not built (node scripts/build_wasm.js)') ||
  (!hasEsbuild() && 'esbuild (a devDependency) is not installed') ||
  (!chromium && 'no Chromium found: install chromium or set SNAPFRAME_CHROMIUM');
if (!chromium) console.log('# browser test skipped: no Chromium found (install chromium or set SNAPFRAME_CHROMIUM)');

// The app a user might write, bundled for the web from the package name.
function bundleFromPackageName(work) {
  const app = path.join(work, 'app');
  fs.mkdirSync(path.join(app, 'node_modules'), { recursive: true });
  fs.symlinkSync(root, path.join(app, 'node_modules', 'snapframe'), 'dir');
  fs.writeFileSync(path.join(app, 'main.mjs'), "export * from 'snapframe';\n");
  const out = path.join(work, 'bundle.mjs');
  require('esbuild').buildSync({
    entryPoints: [path.join(app, 'main.mjs')], bundle: true, format: 'esm', platform: 'browser',
    outfile: out, logLevel: 'error',
  });
  return fs.readFileSync(out);
}

// The files the page fetches, by path, and a promise of what it posts.
function serve(files) {
  let deliver;
  const posted = new Promise((resolve) => { deliver = resolve; });
  const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.bin': 'application/octet-stream' };
  const server = http.createServer((request, response) => {
    if (request.method === 'POST' && request.url === '/result') {
      const body = [];
      request.on('data', (part) => body.push(part));
      request.on('end', () => {
        response.end('thanks');
        deliver(JSON.parse(Buffer.concat(body).toString()));
      });
      return;
    }
    const name = request.url === '/' ? '/page.html' : request.url;
    const file = files[name];
    if (file === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(name)] || 'application/octet-stream' });
    response.end(file);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, posted })));
}

test('headless Chromium runs the browser entry and a bundle of it', { skip, timeout: 90000 }, async (t) => {
  const native = require('../..');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'snapframe-browser-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));

  const data = Buffer.concat([textLike(200000, 7), pseudoRandomBytes(70000, 8), Buffer.alloc(70000, 'z')]);
  const c = new native.Compressor();
  const framed = Buffer.concat([c.update(data), await c.finish()]);
  const { server, posted } = await serve({
    '/page.html': fs.readFileSync(path.join(pageDir, 'page.html')),
    '/checks.mjs': fs.readFileSync(path.join(pageDir, 'checks.mjs')),
    '/entry/browser.mjs': fs.readFileSync(browserEntry),
    '/bundle.mjs': bundleFromPackageName(work),
    '/data.bin': data,
    '/native.raw': native.compressSync(data),
    '/native.sz': framed,
  });
  t.after(() => server.close());

  const flags = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-extensions', '--disable-dev-shm-usage',
    // The page's console goes to stderr, for the failure message.
    '--enable-logging=stderr', '--v=0',
    `--user-data-dir=${path.join(work, 'profile')}`];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  // Its own process group, so that its helpers end with it.
  // A sanitizer runtime preloaded for the addon under test must not reach
  // Chromium, which hangs with it.
  const env = { ...process.env };
  delete env.LD_PRELOAD;
  delete env.ASAN_OPTIONS;
  const browser = spawn(chromium, [...flags, `http://127.0.0.1:${server.address().port}/`],
    { detached: true, env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  browser.stderr.on('data', (part) => { stderr = (stderr + part).slice(-20000); });
  const exited = new Promise((resolve) => browser.once('exit', (code) => resolve({ exited: code })));
  const consoleLines = () => stderr.split('\n').filter((line) => line.includes('CONSOLE')).join('\n');
  const late = new Promise((resolve) => { setTimeout(() => resolve({ late: true }), 60000).unref(); });
  t.after(() => {
    try {
      process.kill(-browser.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  });

  const results = await Promise.race([posted, exited, late]);
  assert.ok(!('exited' in results), `Chromium ended before the page reported (exit ${results.exited}): ${stderr}`);
  assert.ok(!('late' in results), `no report from the page within a minute; its console:\n${consoleLines()}`);
  assert.equal(results.error, undefined, results.error);
  for (const [label, checks] of [['browser entry', results.entry], ['bundle', results.bundled]]) {
    assert.ok(checks.length >= 8, label);
    for (const [name, passed, detail] of checks) assert.ok(passed, `${label}: ${name}: ${detail}`);
  }
});
