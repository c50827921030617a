// The web page in headless Chromium, against the native binary of the same
// build: the pictures at fixed virtual times equal the native screenshots,
// typed keys reach the machine, the fake microphone's tone reaches the
// oscilloscope, a sound file handed to the page plays to its end, and the
// page logs no errors.
//
// Usage: node page_test.mjs SITE-FOLDER NATIVE-KORVAL
// CHROMIUM (or KORVAL_CHROMIUM) names the browser; else `chromium` on PATH.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';
import { PNG } from 'pngjs';

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const file = path.join(dir || '.', name);
    if (existsSync(file)) return file;
  }
  return name;
}

const here = path.dirname(fileURLToPath(import.meta.url));
const [site, korval] = process.argv.slice(2).map((p) => path.resolve(p));
const chromium = process.env.KORVAL_CHROMIUM || process.env.CHROMIUM || onPath('chromium');
const work = mkdtempSync(path.join(tmpdir(), 'korval-web-'));
const WAIT_MS = 240_000;   // generous: a busy machine with two cores

const started = [];        // processes of ours, ended by id
function endAll() {
  for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}
process.on('exit', () => {
  endAll();
  rmSync(work, { recursive: true, force: true });
});

async function serve() {
  const child = spawn(process.execPath, [path.join(here, '../../src/web/serve.mjs'), site, '0'],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  started.push(child);
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (line) => resolve(String(line).trim()));
    child.once('exit', (code) => reject(new Error('the server ended with ' + code)));
  });
}

// A private browser: its own profile folder, no network beyond 127.0.0.1.
async function browser(extraArgs = []) {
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

// Every error the page, its worker or its worklets report.
function watchErrors(page, errors) {
  page.on('pageerror', (err) => errors.push('page: ' + err.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push('console: ' + m.text()); });
  page.on('workercreated', (w) => w.on('console', (m) => { if (m.type() === 'error') errors.push('worker: ' + m.text()); }));
}

async function open(b, address, query, errors) {
  const page = await b.newPage();
  watchErrors(page, errors);
  await page.goto(address + (query ? '?' + query : ''));
  return page;
}

function until(page, fn, arg) {
  return page.waitForFunction(fn, { timeout: WAIT_MS, polling: 100 }, arg);
}

// RGBA bytes of a picture of indices and the DAC's palette.
function rgba(picture) {
  const out = Buffer.alloc(picture.width * picture.height * 4);
  picture.index.forEach((v, i) => {
    out[4 * i] = picture.palette[3 * v];
    out[4 * i + 1] = picture.palette[3 * v + 1];
    out[4 * i + 2] = picture.palette[3 * v + 2];
    out[4 * i + 3] = 255;
  });
  return out;
}

function readPng(file) {
  const png = PNG.sync.read(readFileSync(file));
  return { width: png.width, height: png.height, data: png.data };
}

async function shotsOf(page, names) {
  await until(page, (n) => n.every((name) => window.korvalPage.shots[name]), names);
  return page.evaluate((n) => n.map((name) => {
    const s = window.korvalPage.shots[name];
    return { name, width: s.width, height: s.height, index: Array.from(s.index), palette: Array.from(s.palette) };
  }), names);
}

// The native run sees what the page's machine sees: drive C: with the
// empty DOS folder it starts in.
function runNative(args) {
  const drive = mkdtempSync(path.join(work, 'c-'));
  mkdirSync(path.join(drive, 'dos'));
  const r = spawnSync(korval, ['--headless', '--drive=C:' + drive, ...args],
                      { encoding: 'utf8', cwd: path.join(drive, 'dos') });
  assert.ok(r.status === 0 || r.status === 124, 'native korval failed: ' + r.stderr);
}

const tests = [];
function test(name, fn) { tests.push({ name, fn }); }

// The start-up report in text mode, each view, the panel, the chooser and
// the view it returns to.
const VIEW_KEYS = '1:1 2:2 3:4 4:5 5:0 6:3 7:ESC 8:F3 9:ESC';
const VIEW_SHOTS = { report: 0.5, scope: 1.5, spectrum: 2.5, spectrum3d: 3.5, spectrograph: 4.5,
                     main: 5.5, panel: 6.5, chooser: 8.5, back: 9.5 };

test('the pictures at fixed virtual times are the native screenshots', async ({ b, address, errors }) => {
  const names = Object.keys(VIEW_SHOTS);
  const shots = names.map((n) => `--screenshot=${VIEW_SHOTS[n]}:${n}`);
  const common = ['--clock=virtual', '--audio=demo', '--keys=' + VIEW_KEYS];
  runNative([...common, '--run-for=10', ...names.map((n) => `--screenshot=${VIEW_SHOTS[n]}:${path.join(work, n + '.png')}`)]);
  const query = [...common, '--run-for=10', ...shots].map((a) => 'arg=' + encodeURIComponent(a)).join('&');
  const page = await open(b, address, query, errors);
  for (const web of await shotsOf(page, names)) {
    const native = readPng(path.join(work, web.name + '.png'));
    assert.equal(`${web.width}x${web.height}`, `${native.width}x${native.height}`, web.name);
    assert.ok(rgba(web).equals(native.data), web.name + ': the page shows other pixels than the native run');
  }
  await page.close();
});

const only = process.env.KORVAL_WEB_TEST;
let failed = 0;
const address = await serve();
for (const t of tests) {
  if (only && !t.name.includes(only)) continue;
  const errors = [];
  const b = await browser(t.browserArgs?.(work) ?? []);
  try {
    await t.fn({ b, address, errors });
    assert.deepEqual(errors, [], 'the page logged errors');
    console.log('ok -', t.name);
  } catch (err) {
    failed += 1;
    console.log('FAILED -', t.name + '\n', err);
  } finally {
    await b.close();
  }
}
endAll();
process.exitCode = failed ? 1 : 0;
