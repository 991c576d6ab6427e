'use strict';
// A Decompressor fed far faster than it decodes: update() queues a copy of
// each piece and waits for the worker once a few MiB are queued, so RSS
// stays bounded whatever is fed. The figure is how far: peak RSS against
// the bytes fed, and the output must still come out right.
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const m = require('../..');
const { short, makeBase, sameBytes, peakRssMiB, mib, report, sleep } = require('./support');

// What the fast producers below give, piece after piece.
const piece = Buffer.alloc(64 << 10);
for (let i = 0; i < piece.length; i++) piece[i] = (i * 31 + (i >> 7)) & 0xff;

// A web stream pipeline whose source produces as fast as it is asked while
// the reader stalls now and then: the pipeline pulls only while its queues
// have room, so what it holds stays bounded whatever the source could give.
async function streamUnderFastProducer(total) {
  let produced = 0;
  const source = new ReadableStream({
    pull(controller) {
      if (produced >= total) return controller.close();
      controller.enqueue(Buffer.from(piece));
      produced += piece.length;
    },
  }, { highWaterMark: 0 });
  const reader = m.uncompressStream(m.compressStream(source)).getReader();
  const before = process.memoryUsage().rss;
  let peak = before;
  let consumed = 0;
  let maxAhead = 0;
  for (let reads = 0; ; reads++) {
    const { done, value } = await reader.read();
    if (done) break;
    consumed += value.length;
    if (reads % 64 === 0) {
      await sleep(50);  // the reader stalls; the source is asked for no more than the queues hold
      maxAhead = Math.max(maxAhead, produced - consumed);
      peak = Math.max(peak, process.memoryUsage().rss);
    }
  }
  if (consumed !== produced) throw new Error(`pipeline lost bytes: ${consumed} of ${produced}`);
  return { streamMiB: mib(total), streamMaxAheadMiB: mib(maxAhead), streamRssGrowthMiB: mib(peak - before) };
}

// The Node stream adapters between a producer that writes as fast as it is
// let and a writer that stalls now and then: back-pressure must hold the
// producer to a bounded lead.
async function nodeStreamsUnderFastProducer(total) {
  let produced = 0;
  let consumed = 0;
  let maxAhead = 0;
  const before = process.memoryUsage().rss;
  let peak = before;
  let writes = 0;
  await pipeline(
    new Readable({
      read() {
        if (produced >= total) return this.push(null);
        produced += piece.length;
        this.push(Buffer.from(piece));
      },
    }),
    m.createCompressStream(),
    m.createUncompressStream(),
    new Writable({
      write(chunk, _, done) {
        consumed += chunk.length;
        if (writes++ % 64 !== 0) return done();
        maxAhead = Math.max(maxAhead, produced - consumed);
        peak = Math.max(peak, process.memoryUsage().rss);
        setTimeout(done, 50);
      },
    }));
  if (consumed !== produced) throw new Error(`adapters lost bytes: ${consumed} of ${produced}`);
  return { nodeStreamMiB: mib(total), nodeStreamMaxAheadMiB: mib(maxAhead), nodeStreamRssGrowthMiB: mib(peak - before) };
}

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
  const stream = typeof m.compressStream === 'function' ? await streamUnderFastProducer(short ? 64 << 20 : 512 << 20) : {};
  const nodeStreams = typeof m.createCompressStream === 'function'
    ? await nodeStreamsUnderFastProducer(short ? 64 << 20 : 512 << 20)
    : {};
  report('memory-bounds', {
    ...stream,
    ...nodeStreams,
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
