// What the web page's tests and benchmark share: the site served on
// 127.0.0.1 by src/web/serve.mjs, and private headless Chromium (and
// Firefox) browsers, each with its own profile folder, ended by their
// process ids.
// CHROMIUM (or KORVAL_CHROMIUM) names the browser; else `chromium` on PATH.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const WAIT_MS = 240_000;   // generous: a busy machine with two cores

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const file = path.join(dir || '.', name);
    if (existsSync(file)) return file;
  }
  return name;
}

const here = path.dirname(fileURLToPath(import.meta.url));
const chromium = process.env.KORVAL_CHROMIUM || process.env.CHROMIUM || onPath('chromium');
// The folder for everything a run writes, removed at exit.
export const work = mkdtempSync(path.join(tmpdir(), 'korval-web-'));

const started = [];        // processes of ours, ended by id
export function endAll() {
  for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}
process.on('exit', () => {
  endAll();
  rmSync(work, { recursive: true, force: true });
});

export async function serve(site) {
  const child = spawn(process.execPath, [path.join(here, '../../src/web/serve.mjs'), site, '0'],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  started.push(child);
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (line) => resolve(String(line).trim()));
    child.once('exit', (code) => reject(new Error('the server ended with ' + code)));
  });
}

// A private browser: its own profile folder, no network beyond 127.0.0.1.
export async function browser(extraArgs = []) {
  const profile = mkdtempSync(path.join(work, 'profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--autoplay-policy=no-user-gesture-required', ...extraArgs];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const b = await puppeteer.launch({ executablePath: chromium, userDataDir: profile, args, headless: true,
                                     protocolTimeout: WAIT_MS });
  started.push(b.process());
  return b;
}

// Firefox, where there is one (FIREFOX, else firefox-esr or firefox on
// PATH), driven over WebDriver BiDi with its fake media streams standing in
// for the microphone; null without it.
export async function firefox() {
  const found = [process.env.FIREFOX, onPath('firefox-esr'), onPath('firefox')].find((f) => f && existsSync(f));
  if (!found) return null;
  const profile = mkdtempSync(path.join(work, 'firefox-'));
  const b = await puppeteer.launch({
    browser: 'firefox', executablePath: found, userDataDir: profile, headless: true, protocolTimeout: WAIT_MS,
    extraPrefsFirefox: { 'media.navigator.streams.fake': true, 'media.navigator.permission.disabled': true },
  });
  started.push(b.process());
  return b;
}

// Every error the page, its worker or its worklets report.
export function watchErrors(page, errors) {
  page.on('pageerror', (err) => errors.push('page: ' + err.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push('console: ' + m.text()); });
  page.on('workercreated', (w) => w.on('console', (m) => { if (m.type() === 'error') errors.push('worker: ' + m.text()); }));
}

export async function open(b, address, query, errors) {
  const page = await b.newPage();
  watchErrors(page, errors);
  await page.goto(address + (query ? '?' + query : ''));
  return page;
}

export function until(page, fn, arg) {
  return page.waitForFunction(fn, { timeout: WAIT_MS, polling: 100 }, arg);
}

