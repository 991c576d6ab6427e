'use strict';
// Cancelling compress/uncompress through a signal, as the native module
// does: each call it is given to is listed on it, and the handler stored as
// its `onabort` cancels those that have not run yet. Any object serves.

const { addonError } = require('./marshal.js');

const FOREIGN_SIGNAL = 'Wrap AbortSignal failed: the object already carries a native attachment of another module';

function makeSignalTasks() {
  // signal -> { cells, pruneAt }
  const lists = new WeakMap();

  function onabort() {
    const list = (this !== null && typeof this === 'object') || typeof this === 'function' ? lists.get(this) : undefined;
    if (list === undefined) throw addonError('InvalidArg', 'Unwrap SignalTaskList from AbortSignal failed');
    for (const cell of list.cells) if (!cell.settled) cell.aborted = true;
  }

  function append(list, cell) {
    // Settled calls can never be cancelled again; dropping them now and then
    // keeps a long-lived signal from growing without bound.
    if (list.cells.length >= list.pruneAt) {
      list.cells = list.cells.filter((entry) => !entry.settled);
      list.pruneAt = Math.max(64, list.cells.length * 2);
    }
    list.cells.push(cell);
  }

  // The call's cell ({ aborted, settled }), or undefined without a signal.
  // `attached(object)` tells objects that carry other state of ours.
  function register(signal, attached) {
    if (signal === undefined || signal === null) return undefined;
    if (typeof signal !== 'object' && typeof signal !== 'function') {
      throw addonError('InvalidArg', 'Wrap AbortSignal failed');
    }
    let list = lists.get(signal);
    if (list === undefined) {
      if (attached(signal)) throw addonError('InvalidArg', FOREIGN_SIGNAL);
      list = { cells: [], pruneAt: 64 };
      lists.set(signal, list);
    }
    const cell = { aborted: false, settled: false };
    append(list, cell);
    signal.onabort = onabort;
    return cell;
  }

  return { register };
}

module.exports = { makeSignalTasks };
