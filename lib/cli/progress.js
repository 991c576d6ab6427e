'use strict';
// A one-line progress bar on a terminal's standard error: bytes done, the
// percentage when the size is known, speed and time left. It appears only
// once the work has lasted half a second, redraws a few times a second, and
// clear() leaves the line empty, so the terminal shows no trace of it.

const SHOW_AFTER_MS = 500;
const REDRAW_MS = 100;

function formatBytes(n) {
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let unit = 0;
  while (n >= 1024 && unit < units.length - 1) {
    n /= 1024;
    unit++;
  }
  return `${n.toFixed(unit === 0 ? 0 : 1)} ${units[unit]}`;
}

function formatDuration(seconds) {
  const s = Math.max(0, Math.round(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const mm = String(m).padStart(h > 0 ? 2 : 1, '0');
  return `${h > 0 ? `${h}:` : ''}${mm}:${String(s % 60).padStart(2, '0')}`;
}

// `done()` gives the bytes processed so far; `total` is the size, or
// undefined when it is not known (standard input, a pipe).
function startProgress({ label, total, done, stream = process.stderr }) {
  if (!stream.isTTY) return { clear() {} };
  const started = Date.now();
  let shown = false;
  const draw = () => {
    const elapsed = (Date.now() - started) / 1000;
    if (elapsed * 1000 < SHOW_AFTER_MS) return;
    const bytes = done();
    const rate = bytes / Math.max(elapsed, 1e-3);
    const parts = [formatBytes(bytes)];
    if (total) {
      const fraction = Math.min(1, bytes / total);
      const width = 12;
      const filled = Math.round(fraction * width);
      parts.unshift(`[${'#'.repeat(filled)}${'.'.repeat(width - filled)}] ${(fraction * 100).toFixed(0).padStart(3)}%`);
      parts[1] += ` / ${formatBytes(total)}`;
    }
    parts.push(`${(rate / 1048576).toFixed(0)} MiB/s`);
    if (total && rate > 0) parts.push(`${formatDuration((total - bytes) / rate)} left`);
    // The status keeps its place; a long file name gives way.
    const status = parts.join('  ');
    const room = (stream.columns || 80) - 1 - status.length - 1;
    const name = room <= 0 ? '' : label.length <= room ? label : `${label.slice(0, Math.max(0, room - 3))}...`;
    const line = `${name} ${status}`.slice(-((stream.columns || 80) - 1));
    stream.write(`\r${line}\x1b[K`);
    shown = true;
  };
  const timer = setInterval(draw, REDRAW_MS);
  timer.unref();
  return {
    clear() {
      clearInterval(timer);
      if (shown) stream.write('\r\x1b[K');
    },
  };
}

module.exports = { startProgress };
