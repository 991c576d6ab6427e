'use strict';
// A Decompressor fed far faster than it decodes: update() only queues a
// copy of each piece, so the input queue grows with what is fed (it is
// unbounded by design). The figure is how far: peak RSS against the bytes
// fed, and the output must still come out right.
const m = require('../..');
const { short, makeBase, sameBytes, peakRssMiB, mib, report } = require('./support');

(async () => {
  const data = makeBase(short ? 16 << 20 : 128 << 20);
  const c = new m.Compressor();
  const framed = Buffer.concat([c.update(data), await c.finish()]);
  const before = process.memoryUsage().rss;
  const d = new m.Decompressor();
  const out = [];
  const piece = 64 << 10;
  let peak = before;
  const started = process.hrtime.bigint();
  for (let at = 0; at < framed.length; at += piece) {
    out.push(d.update(framed.subarray(at, at + piece)));
    if ((at / piece) % 64 === 0) peak = Math.max(peak, process.memoryUsage().rss);
  }
  const fedSeconds = Number(process.hrtime.bigint() - started) / 1e9;
  peak = Math.max(peak, process.memoryUsage().rss);
  const decodedDuringFeed = out.reduce((n, b) => n + b.length, 0);
  out.push(await d.finish());
  sameBytes(Buffer.concat(out), data, 'Decompressor fed fast');
  report('memory-bounds', {
    api: 'Decompressor',
    fedMiB: mib(framed.length),
    decodedMiB: mib(data.length),
    fedSeconds,
    decodedWhileFeedingMiB: mib(decodedDuringFeed),
    rssGrowthWhileFeedingMiB: mib(peak - before),
    peakRssMiB: peakRssMiB(),
  });
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
