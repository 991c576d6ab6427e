'use strict';
// Sources for the stream transforms' tests.

// A ReadableStream of `chunks`, one per pull, so that every read() waits
// for the one before; ends with `error` when one is given.
function sourceOf(chunks, { error } = {}) {
  let next = 0;
  return new ReadableStream({
    pull(controller) {
      if (next < chunks.length) controller.enqueue(chunks[next++]);
      else if (error !== undefined) controller.error(error);
      else controller.close();
    },
  });
}

// `bytes` cut into views of `step` bytes, the last shorter.
function split(bytes, step) {
  const pieces = [];
  for (let at = 0; at < bytes.length; at += step) pieces.push(bytes.subarray(at, at + step));
  return pieces;
}

module.exports = { sourceOf, split };
