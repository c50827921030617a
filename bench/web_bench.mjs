// The web page beside the native build, on this machine, in one run:
//   - the site's files gzipped (goal: 400 KB or less)
//   - the virtual clock's speed in Chromium, as a multiple of real time,
//     beside the native headless run of the same options (goal: 500x)
//   - the CPU of a live page on a 1 kHz microphone (Chromium's fake
//     device) beside the native headless run on the real clock on the same
//     tone through SDL's disk capture driver (goal: at most twice), and
//     the native window on a private Xvfb, which shows the picture as the
//     page does
//   - the latency from sound to picture: the parts the page adds (its
//     microphone ring's lag, the browser's audio buffer), and, measured,
//     the time from a burst's first frame in the ring to the first
//     picture of the oscilloscope that shows it
//
//   node bench/web_bench.mjs [SITE[,SITE...]] [KORVAL] [SECONDS]
//
// SITE defaults to build-web/site, KORVAL to build/korval, SECONDS (of the
// live runs) to 20. More sites, comma-separated (a build before a change
// beside the one after it), are measured in the same run, each beside the
// same native figures. Needs tests/web's packages (npm ci there).
//
// The live figures are of headless browsers without a GPU: the browser
// composites the page in software, on the CPU, which a user's GPU does
// instead. So the whole browser's share is given in parts: the machine's
// worker, the main threads, the compositing, the audio threads, and the
// fake capture device, the stand-in for the microphone (the native run's
// stand-in, SDL's disk driver, counts in its own figure), and then thread
// by thread with the type of the process it runs in. The whole is given
// with and without the fake capture device, whose place on a user's machine
// the sound server takes, which the native figure does not count either.
// Firefox, where there is one, runs the first site on its own fake stream.
import { spawn, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { browser, endAll, firefox, open, serve, until, work } from '../tests/web/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sites = (process.argv[2] || path.join(here, '../build-web/site')).split(',').map((s) => path.resolve(s));
const named = (site) => (sites.length > 1 ? 'site ' + (sites.indexOf(site) + 1) : 'the site');
const korval = path.resolve(process.argv[3] || path.join(here, '../build/korval'));
const seconds = Number(process.argv[4] || 20);
// CPU is read from the threads' scheduler time, in nanoseconds: the clock
// ticks of /proc/PID/stat are too coarse for a share of a few percent.
const NANOS = 1e9;
function threadNanos(task) {
  return Number(readFileSync(`${task}/schedstat`, 'utf8').split(' ')[0]);
}
const VIRTUAL_SECONDS = 300;
const VIRTUAL_LONG_SECONDS = 900;
const VIRTUAL_ROUNDS = 3;   // interleaved with the native runs; the median counts
// Every 50 s of machine time the next of five views, round and round.
const views = (seconds) => '--keys=' + Array.from({ length: Math.ceil(seconds / 50) - 1 },
                                                  (_, i) => `${(i + 1) * 50}:${[1, 2, 4, 5, 0][i % 5]}`).join(' ');

function line(name, value, goal = '') { console.log(name.padEnd(48) + String(value).padEnd(64) + goal); }
function median(values) { return [...values].sort((a, b) => a - b)[values.length >> 1]; }

for (const site of sites) line(named(site), site);

// ---- size ----
for (const site of sites) {
  let gzipped = 0;
  for (const name of readdirSync(site)) gzipped += gzipSync(readFileSync(path.join(site, name)), { level: 9 }).length;
  line('gzipped, ' + named(site), (gzipped / 1024).toFixed(1) + ' KB',
       gzipped <= 400 * 1024 ? 'goal 400 KB: met' : 'goal 400 KB: MISSED');
}

// ---- CPU of a process tree: our browser and what it started ----
function processes() {
  const all = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      all.set(Number(entry), Number(fields[1]));
    } catch { /* gone meanwhile */ }
  }
  return all;
}
function descendants(root) {
  const parent = processes(), out = [];
  for (const pid of parent.keys())
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === root) { out.push(pid); break; }
  return out;
}
// What a browser's process is: Chromium's --type= (with a utility
// process's service), Firefox's last argument of a -contentproc, else the
// browser process itself.
// (Chromium writes its command line over with spaces between the words.)
function processType(pid) {
  const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/).filter(Boolean);
  const type = args.find((a) => a.startsWith('--type='))?.slice(7);
  if (type) {
    const service = args.find((a) => a.startsWith('--utility-sub-type='))?.split('.').pop();
    return service ? `${type} (${service})` : type;
  }
  return args.includes('-contentproc') ? args[args.length - 1] : 'browser';
}
// Scheduler time of the tree's threads, by process type and thread name
// ("renderer / DedicatedWorker").
function threadNanosByName(root) {
  const nanos = new Map();
  for (const pid of descendants(root)) {
    let tasks = [], type;
    try {
      type = processType(pid);
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch { continue; }
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const key = type + ' / ' + stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        nanos.set(key, (nanos.get(key) || 0) + threadNanos(`/proc/${pid}/task/${tid}`));
      } catch { /* ended meanwhile */ }
    }
  }
  return nanos;
}
// The browsers' threads in the parts the live figures are given in: the
// first part whose pattern a "type / thread" matches.
const FAKE_CAPTURE = 'the fake capture device';
const PARTS = [['the machine\'s worker', / \/ (DedicatedWorker|DOM Worker)/],
               [FAKE_CAPTURE, / \/ (FakeAudioInput|AudioInputDevic)/],
               ['audio threads', /Audio|GraphRunner|MediaTrackGrph/],
               ['compositing', / \/ (VizCompositor|Compositor|CrGpuMain|VizDisplay|Renderer|Canvas|WR|SwComposite)/],
               ['main threads', / \/ (chromium|firefox|firefox-esr|Web Content|Isolated Web Co)$/],
               ['the rest', /./]];
function parts(before, after) {
  const sums = new Map(PARTS.map(([name]) => [name, 0]));
  for (const [thread, nanos] of after) {
    const [name] = PARTS.find(([, pattern]) => pattern.test(thread));
    sums.set(name, sums.get(name) + nanos - (before.get(thread) || 0));
  }
  return sums;
}
// Scheduler time of the tree's threads, or of those whose name starts with `thread`.
function cpuNanos(root, thread = '') {
  let sum = 0;
  for (const [name, nanos] of threadNanosByName(root)) if (name.split(' / ')[1].startsWith(thread)) sum += nanos;
  return sum;
}

function timed(args, env = {}, headless = true) {
  const start = process.hrtime.bigint();
  const r = spawnSync('/usr/bin/time', ['-f', '%U %S', korval, ...(headless ? ['--headless'] : []), ...args],
                      { encoding: 'utf8', env: { ...process.env, ...env }, cwd: work });
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  const [user, sys] = r.stderr.trim().split('\n').pop().split(' ').map(Number);
  return { wall, cpu: user + sys };
}

// A private X server for the native window, ended by its process id; null
// without Xvfb.
async function privateDisplay() {
  const hasXvfb = (process.env.PATH || '').split(':').some((dir) => {
    try { return readdirSync(dir || '.').includes('Xvfb'); } catch { return false; }
  });
  if (!hasXvfb) return null;
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'],
                      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve) => {
    child.stdio[3].once('data', (d) => resolve(String(d).trim()));
    child.once('exit', () => resolve(null));
  });
  if (number === null) return null;
  const nanos = () => readdirSync(`/proc/${child.pid}/task`).reduce(
    (sum, tid) => sum + threadNanos(`/proc/${child.pid}/task/${tid}`), 0);
  return { display: ':' + number, nanos, end: () => child.kill('SIGTERM') };
}

const addresses = new Map();
for (const site of sites) addresses.set(site, await serve(site));

// ---- virtual clock ----
{
  // Each round runs VIRTUAL_SECONDS and VIRTUAL_LONG_SECONDS, in which the
  // start-up (compiling the module, the demo's loop) weighs less.
  const lengths = [VIRTUAL_SECONDS, VIRTUAL_LONG_SECONDS];
  const runs = new Map([['native', lengths.map(() => [])], ...sites.map((site) => [site, lengths.map(() => [])])]);
  for (let round = 0; round < VIRTUAL_ROUNDS; ++round) {
    lengths.forEach((length, k) => {
      runs.get('native')[k].push(timed(['--clock=virtual', '--audio=demo', '--run-for=' + length, views(length)]));
    });
    for (const site of sites) {
      for (const [k, length] of lengths.entries()) {
        const args = ['--clock=virtual', '--audio=demo', '--run-for=' + length, views(length)];
        const b = await browser();
        const page = await open(b, addresses.get(site), args.map((a) => 'arg=' + encodeURIComponent(a)).join('&'), []);
        await until(page, () => window.korvalPage.exitCode !== null);
        const ms = await page.evaluate(() => window.korvalPage.endedAt - window.korvalPage.startedAt);
        runs.get(site)[k].push({ wall: ms / 1000, cpu: cpuNanos(b.process().pid, 'DedicatedWorker') / NANOS });
        await b.close();
      }
    }
  }
  // On a busy machine the wall-clock figures are what the scheduler gave;
  // machine seconds per CPU second are not.
  const figures = ([short, long]) => {
    const rates = short.map((r) => VIRTUAL_SECONDS / r.wall);
    const longer = median(long.map((r) => VIRTUAL_LONG_SECONDS / r.wall));
    return [median(rates), `${median(rates).toFixed(0)}x real time (${Math.min(...rates).toFixed(0)}..` +
            `${Math.max(...rates).toFixed(0)}), ${median(short.map((r) => VIRTUAL_SECONDS / r.cpu)).toFixed(0)}x per CPU ` +
            `second; ${longer.toFixed(0)}x over ${VIRTUAL_LONG_SECONDS} s`];
  };
  line('virtual clock, native headless', figures(runs.get('native'))[1]);
  for (const site of sites) {
    const [rate, text] = figures(runs.get(site));
    line('virtual clock, Chromium worker, ' + named(site), text, rate >= 500 ? 'goal 500x: met' : 'goal 500x: MISSED');
  }
}

// A WAV file of 16-bit stereo frames at `rate`.
function wavOf(pcm, rate) {
  const wav = Buffer.alloc(44);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + pcm.length, 4); wav.write('WAVEfmt ', 8); wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); wav.writeUInt16LE(2, 22); wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(rate * 4, 28);
  wav.writeUInt16LE(4, 32); wav.writeUInt16LE(16, 34); wav.write('data', 36); wav.writeUInt32LE(pcm.length, 40);
  return Buffer.concat([wav, pcm]);
}

// ---- live on a microphone ----
{
  const rate = 48000, frames = rate * 2;
  const pcm = Buffer.alloc(frames * 4);
  for (let i = 0; i < frames; ++i) {
    const v = Math.round(16383 * Math.sin(2 * Math.PI * 1000 * i / rate));
    pcm.writeInt16LE(v, 4 * i);
    pcm.writeInt16LE(v, 4 * i + 2);
  }
  const wavFile = path.join(work, 'tone.wav'), rawFile = path.join(work, 'tone.raw');
  writeFileSync(wavFile, wavOf(pcm, rate));
  writeFileSync(rawFile, Buffer.concat(Array(Math.ceil(seconds / 2) + 2).fill(pcm)));

  const native = timed(['--clock=real', '--audio=capture', '--keys=1:1', '--run-for=' + seconds],
                       { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILEIN: rawFile });

  const share = (c) => (100 * c / seconds).toFixed(1) + ' % of a core';
  line('live, native headless (SDL disk capture)', share(native.cpu));
  // What the page does beside the headless run, natively: show the picture.
  const x = await privateDisplay();
  if (x) {
    const before = x.nanos();
    const windowed = timed(['--clock=real', '--audio=capture', '--keys=1:1', '--run-for=' + seconds],
                           { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILEIN: rawFile, DISPLAY: x.display }, false);
    const server = (x.nanos() - before) / NANOS;
    x.end();
    line('live, native window on Xvfb (with the server)', share(windowed.cpu + server),
         `(korval ${share(windowed.cpu)}, Xvfb ${share(server)})`);
  }
  // The page live on the microphone in browser `b`, measured over
  // `seconds` after its start-up: the whole browser, in parts, and every
  // process's thread that took a share worth showing.
  const goal = (cpu) => (cpu <= 2 * native.cpu ? 'goal 2x native: met' : 'goal 2x native: MISSED');
  async function live(name, b, address) {
    const page = await open(b, address, '', []);
    await until(page, () => window.korvalPage.picture !== null);
    await page.click('#microphone');
    await until(page, () => window.korvalPage.source === 'capture' && window.korvalPage.pictures > 0);
    await page.keyboard.press('1');
    await new Promise((r) => setTimeout(r, 2000));  // start-up left out
    const pid = b.process().pid;
    const before = threadNanosByName(pid);
    const count = () => page.evaluate(() => [window.korvalPage.pictures, window.korvalPage.draws]);
    const [pictures0, draws0] = await count();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const after = threadNanosByName(pid);
    const [pictures1, draws1] = await count();
    const latency = await page.evaluate(() => window.korvalPage.latency());
    const capturing = await page.evaluate(() => window.korvalPage.capturing);
    await b.close();
    const byPart = parts(before, after);
    const cpu = [...byPart.values()].reduce((a, b) => a + b, 0) / NANOS;
    const machine = byPart.get('the machine\'s worker') / NANOS;
    const withoutFake = cpu - byPart.get(FAKE_CAPTURE) / NANOS;
    line(`live, ${name} page on the microphone`, share(cpu) + ` (${capturing})`, goal(cpu));
    line('  without the fake capture device', share(withoutFake), goal(withoutFake));
    for (const [part, nanos] of byPart) line('  of which ' + part, share(nanos / NANOS));
    line('  the worker against native', (machine / native.cpu).toFixed(2) + 'x', machine <= 2 * native.cpu ? '(2x: met)' : '(2x: missed)');
    line('  page pictures a second', ((pictures1 - pictures0) / seconds).toFixed(1));
    if (draws0 !== undefined) line('  page draws a second', ((draws1 - draws0) / seconds).toFixed(1));
    line('  page latency: microphone ring lag', (1000 * latency.ringLag).toFixed(1) + ' ms');
    line('  page latency: browser audio buffer', (1000 * latency.base).toFixed(1) + ' ms (AudioContext.baseLatency)');
    const threads = [...after].map(([key, nanos]) => [key, (nanos - (before.get(key) || 0)) / NANOS])
      .filter(([, cpu]) => cpu >= 0.001 * seconds).sort((a, b) => b[1] - a[1]);
    for (const [key, cpu] of threads) line('    ' + key, share(cpu));
  }
  for (const site of sites) {
    await live('Chromium, ' + named(site), await browser(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
                                                     '--use-file-for-fake-audio-capture=' + wavFile]), addresses.get(site));
  }
  // Firefox's fake stream is a tone of its own, not the file.
  const fox = await firefox();
  if (fox) await live('Firefox, ' + named(sites[0]), fox, addresses.get(sites[0]));
  else line('live, Firefox page on the microphone', 'not measured: no Firefox (FIREFOX, firefox-esr or firefox)');

  const idle = await browser();
  const blank = await idle.newPage();
  await blank.goto(addresses.get(sites[0]) + 'style.css');
  await new Promise((r) => setTimeout(r, 1000));
  const idleBefore = cpuNanos(idle.process().pid);
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const idleCpu = (cpuNanos(idle.process().pid) - idleBefore) / NANOS;
  await idle.close();
  line('Chromium idle on a blank page', share(idleCpu));
}

// ---- sound to picture: a burst in the microphone's ring to the page's
// picture of it in the oscilloscope ----
{
  const rate = 48000, period = 2 * rate;
  const pcm = Buffer.alloc(period * 4);
  for (let i = rate; i < rate + rate / 10; ++i) {
    const v = Math.round(26000 * Math.sin(2 * Math.PI * 1000 * i / rate));
    pcm.writeInt16LE(v, 4 * i);
    pcm.writeInt16LE(v, 4 * i + 2);
  }
  const burstFile = path.join(work, 'burst.wav');
  writeFileSync(burstFile, wavOf(pcm, rate));
  for (const site of sites) {
    const b = await browser(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
                             '--use-file-for-fake-audio-capture=' + burstFile]);
    const page = await open(b, addresses.get(site), '', []);
    await until(page, () => window.korvalPage.picture !== null);
    await page.click('#microphone');
    await until(page, () => window.korvalPage.source === 'capture' && window.korvalPage.pictures > 0);
    await page.keyboard.press('1');
    // The page's own shared memory and worker, watched from the page: when
    // the burst's first frame reached the ring, and when the first picture
    // whose trace swings wide arrived from the worker.
    await page.evaluate(() => {
      const head = new Uint32Array(shared.mic.head), data = new Float32Array(shared.mic.data);
      const capacity = data.length / 2;
      const found = window.korvalLatency = [];
      let seen = Atomics.load(head, 0), quiet = 0, onset = null;
      setInterval(() => {
        const written = Atomics.load(head, 0);
        for (; seen !== written; seen = (seen + 1) >>> 0) {
          const loud = Math.abs(data[2 * (seen % capacity)]) > 0.3;
          if (loud && quiet > 24000 && onset === null) onset = performance.now();
          quiet = loud ? 0 : quiet + 1;
        }
      }, 1);
      const shown = worker.onmessage;
      worker.onmessage = (e) => {
        shown(e);
        const p = window.korvalPage.picture;
        if (e.data.type === 'picture' && !e.data.shot && onset !== null && p.width === 320) {
          let low = 400, high = 0;
          for (let x = 0; x < 320; ++x)
            for (let y = 0; y < 400; ++y)
              if (p.index[y * 320 + x] !== 0) { low = Math.min(low, y); high = Math.max(high, y); break; }
          if (high - low > 100) {
            found.push(performance.now() - onset);
            onset = null;
          }
        }
      };
    });
    await page.waitForFunction(() => window.korvalLatency.length >= 8, { timeout: 120000, polling: 200 });
    const found = (await page.evaluate(() => window.korvalLatency)).sort((a, b) => a - b);
    await b.close();
    line('sound to picture (ring to picture), ' + named(site), `median ${found[found.length >> 1].toFixed(0)} ms, ` +
         `${found[0].toFixed(0)}..${found[found.length - 1].toFixed(0)} ms`);
  }
}
endAll();
