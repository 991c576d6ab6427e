'use strict';
// Shared pieces of the stress checks: inputs, figures and the failure rule.
// Each check is a script that exits non-zero on the first wrong result and
// prints its figures as one JSON line prefixed with "figures:".

const assert = require('node:assert/strict');
const { corpusFiles, pseudoRandomBytes } = require('../js/support/cases');

const short = process.argv.includes('--short');

// 4 MiB mixing text, repeats and noise, so that views of it at any offset
// and length are realistic inputs; every input below is a view of it.
function makeBase(size = 4 << 20) {
  const parts = corpusFiles().map(([, data]) => data);
  parts.push(pseudoRandomBytes(1 << 20, 17), Buffer.alloc(256 << 10, 0x61));
  const base = Buffer.alloc(size);
  for (let at = 0, i = 0; at < size; i++) {
    at += parts[i % parts.length].copy(base, at);
  }
  return base;
}

// Deterministic generator, so that a failure reproduces.
function rng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x / 4294967296;
  };
}

// A size from 1 B to `max`, spread evenly over the powers of two.
function logUniformSize(random, max) {
  return Math.max(1, Math.floor(Math.exp(random() * Math.log(max))));
}

function sameBytes(actual, expected, what) {
  if (!Buffer.isBuffer(actual) || Buffer.compare(actual, expected) !== 0) {
    assert.fail(`${what}: wrong bytes (${actual && actual.length} vs ${expected.length})`);
  }
}

function mib(bytes) {
  return Math.round((bytes / (1 << 20)) * 10) / 10;
}

// Peak resident set of this process so far, in MiB.
function peakRssMiB() {
  return mib(process.resourceUsage().maxRSS * 1024);
}

function report(name, figures) {
  console.log(`figures: ${JSON.stringify({ check: name, ...figures })}`);
}

const tick = () => new Promise((resolve) => setImmediate(resolve));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

module.exports = { short, makeBase, rng, logUniformSize, sameBytes, mib, peakRssMiB, report, tick, sleep };
