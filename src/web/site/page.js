// The page: starts the machine in a worker, draws its pictures, queues the
// keys, and feeds it the microphone or a sound file. Every run is a fresh
// machine, as a new start of korval with another --audio would be.
'use strict';

const MIC_SECONDS = 1;       // the microphone's ring
const OUT_SECONDS = 0.5;     // the speakers' ring
const MAILBOX_BYTES = 8 << 20;
const RING_RATE_MAX = 192000;

const canvas = document.getElementById('screen');
const screenBox = document.getElementById('screen-box');
const report = document.getElementById('report');
const status = document.getElementById('status');
const sourceLine = document.getElementById('source');

// What the tests read: pictures taken at the machine times the options
// asked for, how many pictures came and were drawn, and how the run went.
const state = { shots: {}, pictures: 0, draws: 0, exitCode: null, runs: 0, errors: [], picture: null, source: 'demo' };
window.korvalPage = state;
// Frames the speakers took (over every run), and their rate.
state.played = () => Atomics.load(outHead, 1);
state.outputRate = () => Atomics.load(outHead, 2);
// What the page adds to the latency from sound to picture, in seconds: the
// microphone ring's lag behind its newest frame (src/web/sources.cpp) and
// the browser's own capture latency.
state.latency = () => ({ ringLag: 1024 / (micRate || 48000), base: micReader ? 0 : audio?.baseLatency || 0,
                         rate: micRate || 48000 });
// No dropped file is still on its way into the DOS folder.
state.filesDelivered = () => mailQueue.length === 0 && Atomics.load(mailHead, 0) === 0;

// The browser gives shared memory only to a page served with the isolation
// headers; without them the page still loads, says why it cannot run and
// starts no machine.
const isolated = window.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
const NOT_ISOLATED = 'KORVAL cannot run here: this page needs shared memory (SharedArrayBuffer), which the ' +
  'browser gives only to a page served with the headers Cross-Origin-Opener-Policy: same-origin and ' +
  'Cross-Origin-Embedder-Policy: require-corp. Serve it with ./setup.sh serve or a server that sends them.';
function sab(bytes) { return isolated ? new SharedArrayBuffer(bytes) : new ArrayBuffer(bytes); }
function ringBuffers(frames) { return { head: sab(16), data: sab(frames * 2 * 4) }; }

const shared = {
  control: sab(16),          // wake cell, keys written, keys read
  keys: sab(256 * 4),
  mic: ringBuffers(MIC_SECONDS * RING_RATE_MAX),
  out: ringBuffers(OUT_SECONDS * RING_RATE_MAX),
  mailbox: { head: sab(16), name: sab(256), data: sab(MAILBOX_BYTES) },
};
const control = new Int32Array(shared.control);
const keyRing = new Int32Array(shared.keys);
const micHead = new Uint32Array(shared.mic.head);
const outHead = new Uint32Array(shared.out.head);
const mailHead = new Int32Array(shared.mailbox.head);

const params = new URLSearchParams(location.search);
const extraArgs = params.getAll('arg');
const dosFiles = [];          // dropped pictures and INI files, for every later run
const mailQueue = [];
let worker = null;
let audio = null;             // the AudioContext, made on the user's first choice

function say(text, isError) {
  status.textContent = text;
  status.classList.toggle('error', !!isError);
  if (isError) {
    state.errors.push(text);
    console.error(text);
  }
}

// ---- the picture ----

// The canvas holds the picture's own pixels; the page scales it to 4:3
// without smoothing (style.css), so the browser's compositor does the
// scaling, on the GPU where there is one.
const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
let image = null;
const colours = new Uint32Array(256);
let coloursOf = null;        // the palette `colours` holds
// The lines of state.picture not yet on the canvas, [first, end).
let dirtyFirst = Infinity, dirtyEnd = 0;
// Pictures closer together than this wait for the next draw.
const DRAW_GAP_MS = 8;
let drawnAt = -Infinity, drawTimer = 0;

// The worker sends the lines that changed; the page keeps the whole
// picture and draws only the lines that changed since the last draw. It
// draws when a picture comes, not at the page's animation frames: the
// canvas is desynchronized, so a picture goes to the screen without the
// page's rendering and its compositor thread running for it.
function takePicture(m) {
  let p = state.picture;
  if (!p || p.width !== m.width || p.height !== m.height)
    p = state.picture = { width: m.width, height: m.height, index: new Uint8Array(m.width * m.height) };
  p.index.set(m.index, m.first * m.width);
  p.palette = m.palette;
  p.drawn = false;
  dirtyFirst = Math.min(dirtyFirst, m.first);
  dirtyEnd = Math.max(dirtyEnd, m.first + m.index.length / m.width);
  state.pictures += 1;
  if (document.hidden) return;   // drawn when the page is shown again
  const wait = drawnAt + DRAW_GAP_MS - performance.now();
  if (wait <= 0) draw();
  else if (!drawTimer) drawTimer = setTimeout(draw, wait);
}

document.addEventListener('visibilitychange', () => { if (!document.hidden) draw(); });

function samePalette(a, b) {
  if (!a) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

function draw() {
  clearTimeout(drawTimer);
  drawTimer = 0;
  const p = state.picture;
  if (!p || p.drawn || document.hidden) return;   // a draw already timed when the page was hidden
  p.drawn = true;
  drawnAt = performance.now();
  if (!image || image.width !== p.width || image.height !== p.height) {
    canvas.width = p.width;
    canvas.height = p.height;
    image = context.createImageData(p.width, p.height);
    coloursOf = null;
  }
  if (!samePalette(coloursOf, p.palette)) {
    for (let i = 0; i < 256; ++i)
      colours[i] = 0xFF000000 | p.palette[3 * i + 2] << 16 | p.palette[3 * i + 1] << 8 | p.palette[3 * i];
    coloursOf = p.palette;
    dirtyFirst = 0;
    dirtyEnd = p.height;
  }
  const first = Math.max(0, dirtyFirst), end = Math.min(p.height, dirtyEnd);
  dirtyFirst = Infinity;
  dirtyEnd = 0;
  if (first >= end) return;
  state.draws += 1;
  const rgba = new Uint32Array(image.data.buffer);
  for (let i = first * p.width; i < end * p.width; ++i) rgba[i] = colours[p.index[i]];
  context.putImageData(image, 0, 0, 0, first, p.width, end - first);
}

// ---- the machine ----

function startRun(args, input) {
  if (!isolated) return say(NOT_ISOLATED, true);
  if (worker) worker.terminate();
  for (const cell of [0, 1, 2]) Atomics.store(control, cell, 0);
  Atomics.store(mailHead, 0, 0);
  mailQueue.length = 0;
  report.textContent = '';
  state.exitCode = null;
  state.runs += 1;
  worker = new Worker('worker.js');
  worker.onmessage = (e) => {
    const m = e.data;
    if (m.type === 'started') {
      state.startedAt = performance.now();
    } else if (m.type === 'picture') {
      if (m.shot) state.shots[m.shot] = { width: m.width, height: m.height, index: m.index, palette: m.palette };
      else takePicture(m);
    } else if (m.type === 'console') {
      report.textContent += m.text;
      report.scrollTop = report.scrollHeight;
    } else if (m.type === 'notice') {
      report.textContent += 'korval: ' + m.text + '\n';
    } else if (m.type === 'exit') {
      state.exitCode = m.code;
      state.endedAt = performance.now();
      say('KORVAL ended (exit code ' + m.code + '). Press a key or click the picture to start again.');
    } else if (m.type === 'error') {
      say('The machine stopped: ' + m.text, true);
    }
  };
  worker.onerror = (e) => say('The machine stopped: ' + e.message, true);
  worker.postMessage({ type: 'start', args, shared, dosFiles, input });
  screenBox.focus();
}

// A file plays once and ends the run, or with "Loop" ticked starts again
// at its end, as --loop does.
const loopBox = document.getElementById('loop');
loopBox.addEventListener('change', () => screenBox.focus());   // the keys go on to the machine
function runWith(audioArg, input) {
  const args = extraArgs.slice();
  if (!args.some((a) => a.startsWith('--audio='))) args.push('--audio=' + audioArg);
  if (input && loopBox.checked && !args.includes('--loop')) args.push('--loop');
  startRun(args, input);
}

// ---- keys ----

function queueKey(number) {
  const written = Atomics.load(control, 1);
  if (((written - Atomics.load(control, 2)) | 0) >= keyRing.length) return;  // full, as the BIOS buffer would be
  keyRing[written % keyRing.length] = number;
  Atomics.store(control, 1, (written + 1) | 0);
  Atomics.store(control, 0, 1);
  Atomics.notify(control, 0);
}

window.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement) return;
  if (e.key === 'F11') {
    e.preventDefault();
    if (document.fullscreenElement) document.exitFullscreen();
    else screenBox.requestFullscreen?.();
    return;
  }
  if (state.exitCode !== null && !e.repeat) {
    e.preventDefault();
    return restart();
  }
  const number = keyNumber(e);
  if (number === null) return;
  e.preventDefault();   // the page's own meaning of F3, F5, Tab, Backspace ... stays out
  queueKey(number);
});
canvas.addEventListener('click', () => { if (state.exitCode !== null) restart(); });

let lastRun = { audio: 'demo', input: null };
function restart() { runWith(lastRun.audio, lastRun.input); }

// ---- sound ----

async function audioContext() {
  if (!audio) {
    audio = new AudioContext({ latencyHint: 'interactive' });
    await audio.audioWorklet.addModule('worklets.js');
    playbackNode = new AudioWorkletNode(audio, 'korval-playback', { numberOfInputs: 0, outputChannelCount: [2] });
    playbackNode.port.postMessage(shared.out);
  }
  // A browser without a sound device may never let the context run; the
  // page goes on and says so, rather than wait for it.
  if (audio.state !== 'running') {
    audio.resume();
    setTimeout(() => {
      if (audio.state !== 'running') say('The browser\'s audio has not started: is there a sound device?', true);
    }, 3000);
  }
  return audio;
}

let microphoneNode = null;
let playbackNode = null;
let micRate = 0;
let micReader = null;        // the running microphone's reader, when a processor reads it
let micTrack = null;

// The card's output is heard for files only: for the microphone the
// speakers would feed back into it. Off, the speakers' worklet does not run.
function listen(on) {
  if (!playbackNode || on === !!Atomics.load(outHead, 2)) return;
  if (on) playbackNode.connect(audio.destination);
  else playbackNode.disconnect();
  Atomics.store(outHead, 2, on ? audio.sampleRate : 0);
}

// A sound file or another microphone takes over: the one before is let go,
// so that the browser no longer records (and shows it does).
function stopMicrophone() {
  micReader?.cancel();
  micTrack?.stop();
  micReader = micTrack = null;
}

// Appends frames to the microphone's ring as the capture worklet does.
const micRing = new Float32Array(shared.mic.data);
function micPut(left, right, frames) {
  const capacity = micRing.length / 2;
  const at = Atomics.load(micHead, 0);
  for (let i = 0; i < frames; ++i) {
    const slot = ((at + i) >>> 0) % capacity;
    micRing[2 * slot] = left[i];
    micRing[2 * slot + 1] = right[i];
  }
  Atomics.store(micHead, 0, (at + frames) >>> 0);
}

// Where the browser hands out the microphone's frames as they come
// (MediaStreamTrackProcessor), the page reads them without an audio
// context: no audio thread and no output device run for a microphone the
// speakers stay off for. Elsewhere a capture worklet feeds the ring.
async function readMicrophone(stream) {
  const track = stream.getAudioTracks()[0];
  if (typeof MediaStreamTrackProcessor === 'function') {
    const reader = new MediaStreamTrackProcessor({ track }).readable.getReader();
    const first = await reader.read();
    if (first.done) throw new Error('the microphone gave no sound');
    micRate = first.value.sampleRate;
    state.capturing = 'frames';
    stopMicrophone();
    micReader = reader;
    micTrack = track;
    let left = new Float32Array(0), right = left;
    (async () => {
      for (let r = first; !r.done; r = await reader.read()) {
        const chunk = r.value, frames = chunk.numberOfFrames, stereo = chunk.numberOfChannels > 1;
        if (left.length < frames) { left = new Float32Array(frames); right = new Float32Array(frames); }
        chunk.copyTo(left, { planeIndex: 0, format: 'f32-planar' });
        if (stereo) chunk.copyTo(right, { planeIndex: 1, format: 'f32-planar' });
        chunk.close();
        micPut(left, stereo ? right : left, frames);
      }
    })().catch((err) => say('The microphone stopped: ' + err.message, true));
    return micRate;
  }
  const context = await audioContext();
  if (!microphoneNode) {
    microphoneNode = new AudioWorkletNode(context, 'korval-capture', { numberOfOutputs: 0 });
    microphoneNode.port.postMessage(shared.mic);
  }
  stopMicrophone();
  micTrack = track;
  context.createMediaStreamSource(stream).connect(microphoneNode);
  micRate = context.sampleRate;
  state.capturing = 'worklet';
  return micRate;
}

document.getElementById('microphone').addEventListener('click', async () => {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 2 },
    });
    Atomics.store(micHead, 2, await readMicrophone(stream));
    listen(false);
    lastRun = { audio: 'capture', input: null };
    state.source = 'capture';
    sourceLine.textContent = 'Showing the microphone.';
    say('');
    runWith('capture', null);
  } catch (err) {
    say('No microphone: ' + err.message, true);
  }
});

// A decoded sound in the form src/web/sources.h reads.
function pcmFile(buffer) {
  const channels = Math.min(buffer.numberOfChannels, 2), frames = buffer.length;
  const bytes = new ArrayBuffer(16 + frames * channels * 4);
  new Uint8Array(bytes, 0, 8).set([0x4B, 0x56, 0x50, 0x43, 0x4D, 0x31, 0, 0]);
  const head = new DataView(bytes);
  head.setUint32(8, buffer.sampleRate, true);
  head.setUint32(12, channels, true);
  const samples = new Float32Array(bytes, 16);
  for (let c = 0; c < channels; ++c) {
    const data = buffer.getChannelData(c);
    for (let i = 0; i < frames; ++i) samples[i * channels + c] = data[i];
  }
  return new Uint8Array(bytes);
}

// A DOS name for the file: 8.3, letters and digits, upper case.
function dosName(name) {
  const dot = name.lastIndexOf('.');
  const clean = (s) => s.toUpperCase().replace(/[^A-Z0-9_-]/g, '');
  const base = clean(dot > 0 ? name.slice(0, dot) : name).slice(0, 8) || 'FILE';
  return base + (dot > 0 ? '.' + clean(name.slice(dot + 1)).slice(0, 3) : '');
}

async function takeFile(file) {
  const name = dosName(file.name);
  if (/\.(GIF|INI)$/.test(name)) {
    const data = new Uint8Array(await file.arrayBuffer());
    if (data.length > MAILBOX_BYTES) return say(file.name + ' is too large for the DOS folder', true);
    const known = dosFiles.findIndex((f) => f.name === name);
    if (known >= 0) dosFiles.splice(known, 1);
    dosFiles.push({ name, data });
    // The program reads its INI file when it starts: a new one starts it again.
    if (name === 'KORVAL.INI') {
      restart();
      return say('KORVAL.INI is in the DOS folder; KORVAL started again with it.');
    }
    mailQueue.push({ name, data });
    postFiles();
    return say(name + ' is in the DOS folder' + (name.endsWith('.GIF') ? ' (F3 lists it)' : '') + '.');
  }
  try {
    const context = await audioContext();
    const buffer = await context.decodeAudioData(await file.arrayBuffer());
    stopMicrophone();
    listen(true);
    lastRun = { audio: 'file:/input/' + name, input: { name, data: pcmFile(buffer) } };
    state.source = 'file';
    sourceLine.textContent = 'Playing ' + file.name + '.';
    say('');
    runWith(lastRun.audio, lastRun.input);
  } catch (err) {
    say('Cannot play ' + file.name + ': ' + (err.message || err), true);
  }
}

// The mailbox takes one file at a time; the machine empties it at a frame.
// The page looks at it only while files wait: a timer that fires for
// nothing still wakes the page twenty times a second.
let mailTimer = 0;
function postFiles() {
  if (mailQueue.length === 0) {
    clearInterval(mailTimer);
    mailTimer = 0;
    return;
  }
  if (!mailTimer) mailTimer = setInterval(postFiles, 50);
  if (Atomics.load(mailHead, 0) !== 0) return;
  const { name, data } = mailQueue.shift();
  const nameBytes = new TextEncoder().encode(name);
  new Uint8Array(shared.mailbox.name).set(nameBytes);
  new Uint8Array(shared.mailbox.data).set(data);
  mailHead[1] = nameBytes.length;
  mailHead[2] = data.length;
  Atomics.store(mailHead, 0, 1);
}

document.getElementById('file').addEventListener('change', (e) => {
  for (const file of e.target.files) takeFile(file);
  e.target.value = '';
});
window.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
window.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  for (const file of e.dataTransfer.files) takeFile(file);
});

runWith('demo', null);
