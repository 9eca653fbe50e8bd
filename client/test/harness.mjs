// What the browser tests share: a real server on a fresh world (the built
// tolvane-server), Debian's chromium driven by playwright-core, and the bot
// (tolvane-bot) as a second player. TOLVANE_BIN_DIR names the programs'
// folder, TOLVANE_ARTIFACTS where screenshots of failures go.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const here = path.dirname(new URL(import.meta.url).pathname);
export const binDir = process.env.TOLVANE_BIN_DIR || path.join(here, '../../build/bin');
export const artifacts = process.env.TOLVANE_ARTIFACTS || path.join(binDir, '../browser-test-artifacts');

export function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try { return execFileSync('which', [name]).toString().trim(); } catch { /* next */ }
  }
  return null;
}

async function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

export async function startServer(extraSettings = '') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-browser-'));
  const port = await freePort();
  const config = path.join(dir, 'tolvane.conf');
  // Players may give themselves tools (/giveme), so a test can dig stone.
  // The tests know their ground: the flat world's stone below height 0.
  fs.writeFileSync(config, `client_files = ${path.join(here, '../dist')}\ndefault_privs = interact, shout, give\nmg_name = flat\n${extraSettings}`);
  const proc = spawn(path.join(binDir, 'tolvane-server'), ['--world', path.join(dir, 'world'), '--port', String(port), '--config', config],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  proc.stdout.on('data', (d) => { log += d; });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start:\n${log}`)), 60000);
    proc.stderr.on('data', (d) => {
      log += d;
      if (/play in a browser at/.test(log)) { clearTimeout(timer); resolve(); }
    });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`server exited (${code}):\n${log}`)); });
  });
  return {
    port, dir, url: `http://127.0.0.1:${port}/`,
    log: () => log,
    async stop() {
      proc.kill('SIGTERM');
      await new Promise((r) => { if (proc.exitCode !== null) r(); else proc.on('exit', r); setTimeout(r, 10000); });
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function startBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'] });
}

// A bot session: the script's lines are sent as they are; resolves with every
// message it printed, parsed.
export function runBot(server, name, script, password = 'botpass') {
  return new Promise((resolve, reject) => {
    const p = spawn(path.join(binDir, 'tolvane-bot'), ['--port', String(server.port), '--name', name, '--password', password], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '', err = '';
    p.stdout.on('data', (d) => { out += d; });
    p.stderr.on('data', (d) => { err += d; });
    p.on('exit', (code) => {
      const msgs = out.split('\n').filter((l) => l.startsWith('{')).map((l) => { try { return JSON.parse(l); } catch { return null; } }).filter(Boolean);
      if (code !== 0 && !msgs.length) reject(new Error(`bot failed (${code}): ${err}`));
      else resolve(msgs);
    });
    p.stdin.end(script);
  });
}

export async function logIn(page, server, name, password) {
  await page.goto(server.url);
  await page.fill('#login-name', name);
  await page.fill('#login-password', password);
  await page.click('#login-button');
}

export async function loggedIn(page, server, name, password = 'secret') {
  await logIn(page, server, name, password);
  await page.waitForFunction(() => window.tolvane && window.tolvane.logged_in && window.tolvane.meshes > 0, null, { timeout: 30000 });
  // Into the game: the first click is taken as entering it.
  await page.mouse.click(400, 300);
}

// A chat line typed as a player types it (a "/" command too).
export async function say(page, text) {
  await page.keyboard.press('t');
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

// Runs `body(page)` with a page; a failure leaves a screenshot in `artifacts`.
export async function withPage(browser, testName, body) {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const logs = [];
  page.on('console', (m) => logs.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => logs.push(`pageerror: ${e.message}`));
  try {
    await body(page);
  } catch (e) {
    fs.mkdirSync(artifacts, { recursive: true });
    const file = path.join(artifacts, `${testName.replace(/[^a-z0-9]+/gi, '_')}.png`);
    await page.screenshot({ path: file }).catch(() => {});
    fs.writeFileSync(file.replace(/\.png$/, '.log'), logs.join('\n'));
    e.message += `\n(screenshot: ${file})\n${logs.slice(-20).join('\n')}`;
    throw e;
  } finally {
    await page.close();
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
