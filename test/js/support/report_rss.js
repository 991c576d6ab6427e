'use strict';
// Preloaded into a child process (node --require): writes its peak resident
// size in KiB to the file named by REPORT_RSS_FILE when it exits.
const fs = require('node:fs');

process.on('exit', () => {
  fs.writeFileSync(process.env.REPORT_RSS_FILE, String(process.resourceUsage().maxRSS));
});
