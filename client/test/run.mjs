// Runs one browser test file under node's test runner, or skips (exit 77,
// which CTest counts as skipped) when what it needs is missing.
import { spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try { return execFileSync('which', [name]).toString().trim(); } catch { /* next */ }
  }
  return null;
}

const here = path.dirname(new URL(import.meta.url).pathname);
const file = process.argv[2];
const missing = !fs.existsSync(path.join(here, '../dist/index.html')) ? 'the client is not built (make client)'
  : !fs.existsSync(path.join(here, '../node_modules/playwright-core')) ? 'playwright-core is not installed (make client)'
  : !chromiumPath() ? 'no chromium on PATH (apt-get install chromium)' : null;
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(77);
}
const r = spawnSync(process.execPath, ['--test', '--test-reporter=spec', file], { stdio: 'inherit' });
process.exit(r.status ?? 1);
