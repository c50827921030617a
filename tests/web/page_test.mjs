// The web page in headless Chromium, against the native binary of the same
// build: the pictures at fixed virtual times equal the native screenshots,
// typed keys reach the machine, the fake microphone's tone reaches the
// oscilloscope, a picture handed to the page is in the chooser, a sound
// file handed to it plays to its end, and the page logs no errors; and the
// server gives out the site folder only.
//
// Usage: node page_test.mjs SITE-FOLDER NATIVE-KORVAL
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer, request } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { PNG } from 'pngjs';
import { WAIT_MS, browser, endAll, open, serve, until, watchErrors, work } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [site, korval] = process.argv.slice(2).map((p) => path.resolve(p));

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
function runNative(args, dosFiles = []) {
  const drive = mkdtempSync(path.join(work, 'c-'));
  mkdirSync(path.join(drive, 'dos'));
  for (const f of dosFiles) copyFileSync(f, path.join(drive, 'dos', path.basename(f)));
  const r = spawnSync(korval, ['--headless', '--drive=C:' + drive, ...args],
                      { encoding: 'utf8', cwd: path.join(drive, 'dos') });
  assert.ok(r.status === 0 || r.status === 124, 'native korval failed: ' + r.stderr);
}

const tests = [];
function test(name, fn, browserArgs, { browser: wantsBrowser = true } = {}) {
  tests.push({ name, fn, browserArgs, wantsBrowser });
}

// The start-up report in text mode (until about 1.7 s), each view, the
// panel, the chooser and the view it returns to.
const VIEW_KEYS = '2:1 3:2 4:4 5:5 6:0 7:3 8:ESC 9:F3 10:ESC';
const VIEW_SHOTS = { report: 0.5, scope: 2.5, spectrum: 3.5, spectrum3d: 4.5, spectrograph: 5.5,
                     main: 6.5, panel: 7.5, chooser: 9.5, back: 10.5 };

// In the page: 0 when the canvas shows state.picture in its colours,
// pixel for pixel; else -1 for another size or 1 + the first pixel that differs.
function canvasDiffers() {
  const p = window.korvalPage.picture, c = document.getElementById('screen');
  if (c.width !== p.width || c.height !== p.height) return -1;
  const shown = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  for (let i = 0; i < p.index.length; ++i)
    for (let k = 0; k < 3; ++k) if (shown[4 * i + k] !== p.palette[3 * p.index[i] + k]) return i + 1;
  return 0;
}

test('the pictures at fixed virtual times are the native screenshots', async ({ b, address, errors }) => {
  const names = Object.keys(VIEW_SHOTS);
  const shots = names.map((n) => `--screenshot=${VIEW_SHOTS[n]}:${n}`);
  const common = ['--clock=virtual', '--audio=demo', '--keys=' + VIEW_KEYS];
  runNative([...common, '--run-for=11', ...names.map((n) => `--screenshot=${VIEW_SHOTS[n]}:${path.join(work, n + '.png')}`)]);
  const query = [...common, '--run-for=11', ...shots].map((a) => 'arg=' + encodeURIComponent(a)).join('&');
  const page = await open(b, address, query, errors);
  for (const web of await shotsOf(page, names)) {
    const native = readPng(path.join(work, web.name + '.png'));
    assert.equal(`${web.width}x${web.height}`, `${native.width}x${native.height}`, web.name);
    assert.ok(rgba(web).equals(native.data), web.name + ': the page shows other pixels than the native run');
  }
  await until(page, () => window.korvalPage.exitCode !== null);
  assert.equal(await page.evaluate(() => window.korvalPage.exitCode), 124, '--run-for ends the run as natively');
  // The canvas shows the last picture in its own colours, pixel for pixel.
  await until(page, () => window.korvalPage.picture?.drawn === true);
  const differ = await page.evaluate(`(${canvasDiffers})()`);
  assert.equal(differ, 0, 'the canvas does not show the last picture');
  await page.close();
});

// The canvas of a page out of sight is left alone; shown again, it shows
// the newest picture at once.
test('a hidden page does not draw, and draws the newest picture when shown', async ({ b, address, errors }) => {
  const page = await open(b, address, ['--clock=virtual', '--audio=demo', '--keys=2:1'].map((a) => 'arg=' + a).join('&'),
                          errors);
  await until(page, () => window.korvalPage.picture?.width === 320);
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { value: true, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  const [from, draws] = await page.evaluate(() => [window.korvalPage.pictures, window.korvalPage.draws]);
  await until(page, (n) => window.korvalPage.pictures > n + 5, from);
  assert.equal(await page.evaluate(() => window.korvalPage.picture.drawn), false, 'a hidden page drew');
  assert.equal(await page.evaluate(() => window.korvalPage.draws), draws, 'a hidden page drew');
  // Shown, and looked at before another picture can come.
  assert.equal(await page.evaluate(`(() => {
    Object.defineProperty(document, 'hidden', { value: false, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    return (${canvasDiffers})();
  })()`), 0, 'shown again, the canvas is not the newest picture');
  await page.close();
});

// FNV-1a of the picture's RGBA bytes, in the page and here alike.
function fnv(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
  return h;
}
function shownHash() {
  const p = window.korvalPage.picture;
  if (!p) return null;
  let h = 0x811c9dc5;
  for (let i = 0; i < p.index.length; ++i) {
    const v = p.index[i];
    for (const byte of [p.palette[3 * v], p.palette[3 * v + 1], p.palette[3 * v + 2], 255])
      h = Math.imul(h ^ byte, 0x01000193) >>> 0;
  }
  return h;
}

async function untilShown(page, file, what) {
  const expected = fnv(readPng(file).data);
  await page.waitForFunction(`(${shownHash})() === ${expected}`, { timeout: WAIT_MS, polling: 100 })
    .catch(() => assert.fail(what + ': the page never showed the native picture'));
}

// On silence every view stands still, so a typed key's picture is the
// native one of the same view, whenever the key came.
test('typed keys switch the views, open the panel and the chooser, and break', async ({ b, address, errors }) => {
  // F5 and F3 are the browser's reload and find too; the page keeps them.
  const steps = [['2', 'spectrum'], ['F5', 'panel'], ['Escape', 'back'], ['F3', 'chooser'], ['Escape', 'again'],
                 ['1', 'scope']];
  runNative(['--clock=virtual', '--audio=silence', '--run-for=16',
             '--keys=' + steps.map(([key], i) => `${2 * i + 1}:${key === 'Escape' ? 'ESC' : key}`).join(' '),
             ...steps.map(([, name], i) => `--screenshot=${2 * i + 2}:${path.join(work, 'typed-' + name + '.png')}`)]);
  const page = await open(b, address, ['--clock=virtual', '--audio=silence'].map((a) => 'arg=' + a).join('&'), errors);
  await until(page, () => window.korvalPage.picture?.width === 320);
  for (const [key, name] of steps) {
    await page.keyboard.press(key);
    await untilShown(page, path.join(work, 'typed-' + name + '.png'), name);
  }
  await page.keyboard.down('Control');
  await page.keyboard.press('Pause');
  await page.keyboard.up('Control');
  await until(page, () => window.korvalPage.exitCode !== null);
  assert.equal(await page.evaluate(() => window.korvalPage.exitCode), 254, 'Ctrl+Pause is Ctrl-Break');
  await page.close();
});

// A picture dropped on the page is in the DOS folder the chooser lists,
// as a file in the folder korval starts in is natively.
test('a GIF handed to the page is listed by the chooser', async ({ b, address, errors }) => {
  const gif = path.join(work, 'MINE.GIF');
  copyFileSync(path.join(here, '../../data/PLASMA.GIF'), gif);
  runNative(['--clock=virtual', '--audio=silence', '--run-for=3', '--keys=1:F3',
             '--screenshot=2:' + path.join(work, 'chooser-gif.png')], [gif]);
  const page = await open(b, address, ['--clock=virtual', '--audio=silence'].map((a) => 'arg=' + a).join('&'), errors);
  await until(page, () => window.korvalPage.picture?.width === 320);
  await (await page.$('#file')).uploadFile(gif);
  await until(page, () => window.korvalPage.filesDelivered());
  await page.keyboard.press('F3');
  await untilShown(page, path.join(work, 'chooser-gif.png'), 'the chooser with MINE.GIF');
  await page.close();
});

// A WAV file of a sine, 16-bit, `seconds` long.
function writeTone(file, hz, amplitude, seconds, rate = 48000, channels = 2) {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < frames; ++i) {
    const v = Math.round(amplitude * 32767 * Math.sin(2 * Math.PI * hz * i / rate));
    for (let c = 0; c < channels; ++c) data.writeInt16LE(v, (i * channels + c) * 2);
  }
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + data.length, 4); head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20); head.writeUInt16LE(channels, 22);
  head.writeUInt32LE(rate, 24); head.writeUInt32LE(rate * channels * 2, 28); head.writeUInt16LE(channels * 2, 32);
  head.writeUInt16LE(16, 34); head.write('data', 36); head.writeUInt32LE(data.length, 40);
  writeFileSync(file, Buffer.concat([head, data]));
}

// The oscilloscope's trace: the row of the one lit pixel of each column.
function trace(width, height, lit) {
  const rows = [];
  for (let x = 0; x < width; ++x) {
    let row = null;
    for (let y = 0; y < height && row === null; ++y) if (lit(x, y)) row = y;
    rows.push(row);
  }
  return rows.filter((r) => r !== null);
}
function describe(rows) {
  const mid = (Math.max(...rows) + Math.min(...rows)) / 2;
  let crossings = 0;
  for (let i = 1; i < rows.length; ++i) if ((rows[i - 1] < mid) !== (rows[i] < mid)) crossings += 1;
  return { swing: Math.max(...rows) - Math.min(...rows), crossings, columns: rows.length };
}

const MIC_WAV = 'tone-1khz.wav';
// Chromium hands the microphone's frames to the page as they come; other
// browsers go through the capture worklet, which Chromium takes too when
// the page finds no MediaStreamTrackProcessor.
for (const [way, hide] of [['as frames the browser hands out', false], ['through the capture worklet', true]])
test(`the fake microphone's 1 kHz tone is in the oscilloscope, ${way}`, async ({ b, address, errors }) => {
  runNative(['--clock=virtual', '--audio=tone:1000:0.5', '--keys=1:1', '--run-for=3',
             '--screenshot=2.5:' + path.join(work, 'tone.png')]);
  const native = readPng(path.join(work, 'tone.png'));
  const expected = describe(trace(native.width, native.height, (x, y) => native.data[4 * (y * native.width + x)] !== 0 ||
    native.data[4 * (y * native.width + x) + 1] !== 0 || native.data[4 * (y * native.width + x) + 2] !== 0));
  const page = await b.newPage();
  watchErrors(page, errors);
  if (hide) await page.evaluateOnNewDocument(() => { delete window.MediaStreamTrackProcessor; });
  await page.goto(address);
  await until(page, () => window.korvalPage.picture !== null);
  await page.click('#microphone');
  await until(page, () => window.korvalPage.source === 'capture' && window.korvalPage.runs === 2);
  await page.keyboard.press('1');
  // Long enough for blocks of the microphone to have filled the trace.
  const shown = await page.waitForFunction(() => {
    const p = window.korvalPage.picture;
    if (!p || p.width !== 320) return false;
    window.korvalPage.micFrames ??= window.korvalPage.pictures;
    return window.korvalPage.pictures - window.korvalPage.micFrames > 70;
  }, { timeout: WAIT_MS, polling: 100 }).then(() => page.evaluate(() => {
    const p = window.korvalPage.picture;
    return { width: p.width, height: p.height, index: Array.from(p.index) };
  }));
  const got = describe(trace(shown.width, shown.height, (x, y) => shown.index[y * shown.width + x] !== 0));
  assert.equal(await page.evaluate(() => window.korvalPage.capturing), hide ? 'worklet' : 'frames');
  console.log('  oscilloscope: page', JSON.stringify(got), 'native', JSON.stringify(expected));
  assert.ok(got.columns > 300, 'the oscilloscope shows no trace: ' + JSON.stringify(got));
  assert.ok(Math.abs(got.crossings - expected.crossings) <= expected.crossings * 0.15,
            `the trace has ${got.crossings} crossings, the native tone ${expected.crossings}`);
  assert.ok(Math.abs(got.swing - expected.swing) <= expected.swing * 0.25,
            `the trace swings ${got.swing} rows, the native tone ${expected.swing}`);
  // A sound file takes over: the browser stops recording.
  await page.evaluate(() => { window.recorded = micTrack; });
  const wav = path.join(work, 'after-mic.wav');
  writeTone(wav, 440, 0.5, 0.5, 44100);
  await (await page.$('#file')).uploadFile(wav);
  await until(page, () => window.korvalPage.source === 'file');
  assert.equal(await page.evaluate(() => window.recorded.readyState), 'ended', 'the microphone still records');
  await page.close();
}, (dir) => {
  writeTone(path.join(dir, MIC_WAV), 1000, 0.5, 2);
  return ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
          '--use-file-for-fake-audio-capture=' + path.join(dir, MIC_WAV)];
});

test('a WAV handed to the file input plays and ends the run', async ({ b, address, errors }) => {
  const wav = path.join(work, 'song.wav');
  writeTone(wav, 440, 0.5, 1.5, 44100);
  const page = await open(b, address, '', errors);
  await until(page, () => window.korvalPage.picture !== null);
  const input = await page.$('#file');
  await input.uploadFile(wav);
  await until(page, () => window.korvalPage.source === 'file' && window.korvalPage.exitCode !== null);
  const end = await page.evaluate(() => ({ code: window.korvalPage.exitCode, played: window.korvalPage.played(),
                                           rate: window.korvalPage.outputRate() }));
  assert.equal(end.code, 0, 'the run did not end in order at the end of the file');
  assert.ok(end.rate > 0 && end.played >= end.rate * 1.0,
            `the speakers got ${end.played} frames at ${end.rate} Hz of a 1.5 s file`);
  await page.close();
});

// With "Loop" ticked a file starts again at its end: the run goes on for
// six lengths of the file (played once, it ends after the start-up
// report), and the speakers still get its sound.
test('a WAV with Loop ticked plays on past its end', async ({ b, address, errors }) => {
  const wav = path.join(work, 'short.wav');
  writeTone(wav, 440, 0.5, 0.5, 44100);
  const page = await open(b, address, '', errors);
  await until(page, () => window.korvalPage.picture !== null);
  await page.click('#loop');
  await (await page.$('#file')).uploadFile(wav);
  await until(page, () => window.korvalPage.source === 'file' && window.korvalPage.outputRate() > 0);
  const start = await page.evaluate(() => window.korvalPage.played());
  await until(page, (from) => window.korvalPage.played() - from > 3 * window.korvalPage.outputRate() ||
                              window.korvalPage.exitCode !== null, start);
  const heard = await page.evaluate(() => {
    const head = new Uint32Array(shared.out.head), data = new Float32Array(shared.out.data);
    const capacity = data.length / 2, written = Atomics.load(head, 0);
    let peak = 0;
    for (let i = 1; i <= 4800; ++i) peak = Math.max(peak, Math.abs(data[2 * ((written - i) >>> 0) % capacity]));
    return { peak, code: window.korvalPage.exitCode };
  });
  assert.equal(heard.code, null, 'the looped file ended the run');
  assert.ok(heard.peak > 0.05, 'the speakers got silence past the file\'s end: peak ' + heard.peak);
  await page.close();
});

// The server gives the site folder and nothing else: no way out of it by
// dots, escapes or links, no dot files, only reading.
test('the server serves only the site folder, with the isolation headers', async () => {
  const root = mkdtempSync(path.join(work, 'site-'));
  const outside = path.join(work, 'secret.txt');
  writeFileSync(outside, 'not for the page');
  writeFileSync(path.join(root, 'index.html'), '<!DOCTYPE html>');
  writeFileSync(path.join(root, '.hidden'), 'dot file');
  symlinkSync(outside, path.join(root, 'link.txt'));
  const address = await serve(root);
  assert.match(address, /^http:\/\/127\.0\.0\.1:[0-9]+\/$/);
  const { hostname, port } = new URL(address);
  const ask = (method, target) => new Promise((resolve, reject) => {
    const r = request({ hostname, port, method, path: target }, (response) => {
      response.resume();
      response.on('end', () => resolve(response));
    });
    r.on('error', reject);
    r.end();
  });
  const page = await ask('GET', '/');
  assert.equal(page.statusCode, 200);
  assert.equal(page.headers['cross-origin-opener-policy'], 'same-origin');
  assert.equal(page.headers['cross-origin-embedder-policy'], 'require-corp');
  for (const target of ['/../secret.txt', '/%2e%2e/secret.txt', '/..%2fsecret.txt', '/.hidden', '/link.txt',
                        '/nothing.js', '//etc/passwd'])
    assert.equal((await ask('GET', target)).statusCode, 404, target);
  assert.equal((await ask('PUT', '/index.html')).statusCode, 405);
}, null, { browser: false });

// Served without the isolation headers the browser gives no shared
// memory: the page says so where the user looks, and starts no machine.
test('a page served without the isolation headers says why it cannot run', async ({ b }) => {
  const files = new Set(readdirSync(site));
  const plain = createServer((req, res) => {
    const name = req.url === '/' ? 'index.html' : decodeURIComponent(req.url.slice(1).split('?')[0]);
    if (!files.has(name)) return res.writeHead(404).end();
    const type = { html: 'text/html', js: 'text/javascript', css: 'text/css', wasm: 'application/wasm' };
    res.writeHead(200, { 'Content-Type': type[name.split('.').pop()] || 'application/octet-stream' });
    res.end(readFileSync(path.join(site, name)));
  });
  await new Promise((resolve) => plain.listen(0, '127.0.0.1', resolve));
  try {
    const page = await b.newPage();
    await page.goto(`http://127.0.0.1:${plain.address().port}/`);
    await until(page, () => document.getElementById('status').classList.contains('error'));
    const shown = await page.evaluate(() => ({ text: document.getElementById('status').textContent,
                                               runs: window.korvalPage.runs }));
    assert.match(shown.text, /cannot run here.*shared memory.*Cross-Origin-Opener-Policy/);
    assert.equal(shown.runs, 0, 'a machine was started without shared memory');
    assert.equal(page.workers().length, 0);
    await page.click('#screen');
    await page.keyboard.press('1');
    assert.equal(await page.evaluate(() => window.korvalPage.runs), 0);
    await page.close();
  } finally {
    plain.close();
  }
});

const only = process.env.KORVAL_WEB_TEST;
let failed = 0;
const address = await serve(site);
for (const t of tests) {
  if (only && !t.name.includes(only)) continue;
  const errors = [];
  const b = t.wantsBrowser ? await browser(t.browserArgs?.(work) ?? []) : null;
  try {
    await t.fn({ b, address, errors });
    assert.deepEqual(errors, [], 'the page logged errors');
    console.log('ok -', t.name);
  } catch (err) {
    failed += 1;
    console.log('FAILED -', t.name + '\n', err);
  } finally {
    await b?.close();
  }
}
endAll();
process.exitCode = failed ? 1 : 0;
