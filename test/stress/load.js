'use strict';
// Many calls in flight at once: 2,000 compress→uncompress chains of mixed
// sizes (1 B to 4 MiB), and 500 compressStream→uncompressStream pipelines
// of 1 MiB when the stream transforms are present. Every result is checked
// byte for byte; the figure is the peak RSS.
const m = require('../..');
const { short, makeBase, rng, logUniformSize, sameBytes, peakRssMiB, mib, report } = require('./support');

const base = makeBase();

async function oneShotChains(count) {
  const random = rng(1);
  let bytes = 0;
  const chains = Array.from({ length: count }, (_, i) => {
    const size = logUniformSize(random, base.length);
    const at = Math.floor(random() * (base.length - size + 1));
    const input = base.subarray(at, at + size);
    bytes += size;
    return m.compress(input)
      .then((block) => m.uncompress(block))
      .then((back) => sameBytes(back, input, `chain ${i} (${size} B at ${at})`));
  });
  await Promise.all(chains);
  return bytes;
}

// A web stream of `input` in pieces of about `piece` bytes.
function sourceOf(input, piece) {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= input.length) return controller.close();
      controller.enqueue(input.subarray(at, at + piece));
      at += piece;
    },
  });
}

async function collect(stream) {
  const parts = [];
  for await (const part of stream) parts.push(part);
  return Buffer.concat(parts);
}

async function pipelines(count) {
  const random = rng(2);
  const size = 1 << 20;
  const runs = Array.from({ length: count }, async (_, i) => {
    const at = Math.floor(random() * (base.length - size));
    const input = base.subarray(at, at + size);
    const piece = 1 + Math.floor(random() * 100000);
    const back = await collect(m.uncompressStream(m.compressStream(sourceOf(input, piece))));
    sameBytes(back, input, `pipeline ${i}`);
  });
  await Promise.all(runs);
}

(async () => {
  const chainCount = short ? 200 : 2000;
  let started = process.hrtime.bigint();
  const bytes = await oneShotChains(chainCount);
  const chainSeconds = Number(process.hrtime.bigint() - started) / 1e9;
  const figures = { chains: chainCount, chainInputMiB: mib(bytes), chainSeconds, chainPeakRssMiB: peakRssMiB() };
  if (typeof m.compressStream === 'function' && typeof m.uncompressStream === 'function') {
    const count = short ? 50 : 500;
    started = process.hrtime.bigint();
    await pipelines(count);
    figures.pipelines = count;
    figures.pipelineSeconds = Number(process.hrtime.bigint() - started) / 1e9;
  }
  figures.peakRssMiB = peakRssMiB();
  report('load', figures);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
