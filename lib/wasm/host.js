'use strict';
// What the backend needs of the JavaScript environment, from whatever it
// offers: Node.js Buffers and setImmediate where they exist, plain
// Uint8Arrays and a message channel in a browser.

function utf8LengthByScan(text) {
  let n = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) {
      n += 1;
    } else if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length &&
        (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 2;  // a pair: 4 bytes for 2 units
      i++;
    } else {
      n += 2;  // 3 bytes, also for a lone surrogate (written as U+FFFD)
    }
  }
  return n;
}

// One message per job, so that each runs in a task of its own, unclamped.
function messageChannelScheduler() {
  const jobs = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => jobs.shift()();
  return (job) => {
    jobs.push(job);
    channel.port2.postMessage(0);
  };
}

function makeHost() {
  const { Buffer } = globalThis;
  const hasBuffer = typeof Buffer === 'function' && typeof Buffer.allocUnsafeSlow === 'function';
  return {
    // A copy in memory of its own (never a pooled slab: a byte stream takes
    // over the memory of what it is given).
    toBuffer: hasBuffer
      ? (view) => {
        const out = Buffer.allocUnsafeSlow(view.length);
        out.set(view);
        return out;
      }
      : (view) => view.slice(),
    // The same bytes as a result, without a copy.
    wrap: hasBuffer ? (view) => Buffer.from(view.buffer, view.byteOffset, view.length) : (view) => view,
    utf8Length: hasBuffer ? (text) => Buffer.byteLength(text, 'utf8') : utf8LengthByScan,
    schedule: typeof globalThis.setImmediate === 'function'
      ? (job) => { globalThis.setImmediate(job); }
      : typeof MessageChannel === 'function' ? messageChannelScheduler() : (job) => { setTimeout(job, 0); },
  };
}

module.exports = { makeHost, utf8LengthByScan };
