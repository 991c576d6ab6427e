'use strict';
// An output file that appears whole or not at all: bytes go to a temporary
// file beside the target, which is synced and renamed into place only on
// commit(). discard() (any failure, Ctrl-C) removes it. Every temporary file
// still open is known, so a signal handler can remove them all.

const fs = require('node:fs');
const path = require('node:path');

const open = new Set();

class OutputFile {
  constructor(target, { force, mode }) {
    this.target = target;
    this.force = force;
    if (!force && fs.existsSync(target)) {
      throw new Error(`${target} already exists; use -f to overwrite it`);
    }
    // Opened exclusively, so the name need not be unguessable: Math.random
    // spares every run the load of node:crypto.
    const tag = Math.floor(Math.random() * 2 ** 48).toString(16).padStart(12, '0');
    const name = `.${path.basename(target)}.${tag}.tmp`;
    this.temp = path.join(path.dirname(target), name);
    this.fd = fs.openSync(this.temp, 'wx', mode);
    open.add(this);
  }

  // A write stream on the temporary file. It never closes the descriptor
  // (an fs.WriteStream closes it when destroyed, whatever autoClose says):
  // this object does, once, after syncing or before removing the file.
  stream() {
    const fd = this.fd;
    const writeAll = (chunk, callback) => {
      fs.write(fd, chunk, 0, chunk.length, null, (error, written) => {
        if (error) callback(error);
        else if (written < chunk.length) writeAll(chunk.subarray(written), callback);
        else callback();
      });
    };
    const { Writable } = require('node:stream');
    return new Writable({
      highWaterMark: 1 << 20,
      write: (chunk, encoding, callback) => writeAll(chunk, callback),
      writev: (entries, callback) => writeAll(Buffer.concat(entries.map((e) => e.chunk)), callback),
    });
  }

  commit() {
    fs.fsyncSync(this.fd);
    this.close();
    if (this.force) {
      fs.renameSync(this.temp, this.target);
    } else {
      // A hard link never replaces a file that appeared meanwhile.
      try {
        fs.linkSync(this.temp, this.target);
      } catch (error) {
        this.discard();
        if (error.code === 'EEXIST') throw new Error(`${this.target} already exists; use -f to overwrite it`);
        throw error;
      }
      fs.rmSync(this.temp);
    }
    open.delete(this);
  }

  discard() {
    this.close();
    fs.rmSync(this.temp, { force: true });
    open.delete(this);
  }

  close() {
    if (this.fd !== null) {
      fs.closeSync(this.fd);
      this.fd = null;
    }
  }
}

function discardAll() {
  for (const file of open) {
    try {
      file.discard();
    } catch {
      // Leaving now either way; the other files still get their turn.
    }
  }
}

module.exports = { OutputFile, discardAll };
