// The checks the browser page runs, on whichever module it is given: the
// browser entry as served, or the bundle made from the package name. Each
// check is [name, passed, detail]; the page posts them back to the test.

const equal = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

async function bytesOf(stream) {
  const parts = [];
  const reader = stream.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
  }
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

const fetched = async (url) => new Uint8Array(await (await fetch(url)).arrayBuffer());

export async function runChecks(snapframe) {
  const checks = [];
  const check = async (name, fn) => {
    try {
      const detail = await fn();
      checks.push([name, detail === true, detail === true ? '' : String(detail)]);
    } catch (error) {
      checks.push([name, false, `${error && error.name}: ${error && error.message}`]);
    }
  };
  const data = await fetched('/data.bin');
  const nativeRaw = await fetched('/native.raw');
  const nativeFramed = await fetched('/native.sz');

  await check('the WebAssembly backend, results as plain Uint8Arrays', () => {
    const block = snapframe.compressSync(data);
    return snapframe.backend === 'wasm' && typeof globalThis.Buffer === 'undefined' &&
      Object.getPrototypeOf(block) === Uint8Array.prototype;
  });
  await check('raw blocks: the native bytes, read back', () =>
    equal(snapframe.compressSync(data), nativeRaw) && equal(snapframe.uncompressSync(nativeRaw), data));
  await check('strings in and out', () => {
    const text = 'grüße aus dem Browser 😀 '.repeat(100);
    return snapframe.uncompressSync(snapframe.compressSync(text), { asBuffer: false }) === text;
  });
  await check('compress and uncompress return promises; an abort before they run cancels', async () => {
    const back = await snapframe.uncompress(await snapframe.compress(data));
    const controller = new AbortController();
    const cancelled = snapframe.compress(data, undefined, controller.signal);
    controller.abort();
    const error = await cancelled.then(() => undefined, (e) => e);
    return equal(back, data) && error && error.code === 'Cancelled' && error.name === 'AbortError';
  });
  await check('Compressor writes the native framed stream; Decompressor reads it', async () => {
    const c = new snapframe.Compressor();
    const head = c.update(data);
    const tail = await c.finish();
    const framed = new Uint8Array([...head, ...tail]);
    const d = new snapframe.Decompressor();
    const decoded = new Uint8Array([...d.update(nativeFramed), ...(await d.finish())]);
    return equal(framed, nativeFramed) && equal(decoded, data);
  });
  await check('Response bodies through compressStream and uncompressStream', async () => {
    const framed = await bytesOf(snapframe.compressStream((await fetch('/data.bin')).body));
    const back = await bytesOf(snapframe.uncompressStream(new Response(framed).body));
    // How the body arrives in pieces decides the chunking, so only the
    // start is fixed: the stream identifier.
    return equal(framed.subarray(0, 10), nativeFramed.subarray(0, 10)) && equal(back, data);
  });
  await check('a stream the native module wrote, decoded from its Response', async () =>
    equal(await bytesOf(snapframe.uncompressStream((await fetch('/native.sz')).body)), data));
  await check('errors carry the native code and text', () => {
    try {
      snapframe.uncompressSync(new Uint8Array([0x05, 0x00]));
      return 'no error';
    } catch (error) {
      return error.code === 'GenericFailure' &&
        error.message === 'snappy: corrupt input (expected literal read of length 1; remaining src: 0; remaining dst: 5)';
    }
  });
  return checks;
}
