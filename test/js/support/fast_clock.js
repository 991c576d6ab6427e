'use strict';
// Preloaded into a child process (node --require): Date.now runs ten times
// fast, so the progress bar's half-second wait passes even when the whole
// run takes less than that on a fast machine.
const realNow = Date.now;
const start = realNow();
Date.now = () => start + (realNow() - start) * 10;
