// The machine's worker: runs korval.wasm's main to its end. While it runs
// the worker takes no messages; the page reaches it only through shared
// memory, which `bridge` (called from src/web/bridge.cpp) reads.
'use strict';
importScripts('korval.js');

let shared = null;
let machine = null;

function ring(buffers) {
  return { head: new Uint32Array(buffers.head), data: new Float32Array(buffers.data) };
}

self.bridge = {
  // `index`: the lines from `first` on.
  picture(index, width, height, palette, shot, first) {
    postMessage({ type: 'picture', index, width, height, palette, shot, first }, [index.buffer, palette.buffer]);
  },
  console(handle, text) { postMessage({ type: 'console', handle, text }); },
  notice(text) { postMessage({ type: 'notice', text }); },
  exit(code) { postMessage({ type: 'exit', code }); },

  // Bit 1: keys are queued; bit 2: the mailbox holds a file.
  waiting() {
    return (Atomics.load(shared.control, 1) !== Atomics.load(shared.control, 2) ? 1 : 0) |
           (Atomics.load(shared.mailbox.head, 0) === 1 ? 2 : 0);
  },
  takeKeys(heap, at, max) {
    const c = shared.control;
    let read = Atomics.load(c, 2);
    const written = Atomics.load(c, 1);
    let n = 0;
    while (read !== written && n < max) {
      heap[at + n++] = shared.keys[read % shared.keys.length];
      read = (read + 1) | 0;
    }
    Atomics.store(c, 2, read);
    return n;
  },
  // The page sets the wake cell and notifies when it queues a key.
  sleep(ms) {
    if (ms > 0 && Atomics.load(shared.control, 0) === 0) Atomics.wait(shared.control, 0, 0, ms);
    Atomics.store(shared.control, 0, 0);
  },

  micWritten() { return Atomics.load(shared.mic.head, 0); },
  micCapacity() { return shared.mic.data.length / 2; },
  micRate() { return Atomics.load(shared.mic.head, 2); },
  micCopy(heap, at, from, frames) {
    const data = shared.mic.data, capacity = data.length / 2;
    for (let done = 0; done < frames;) {
      const slot = (from + done) % capacity;
      const n = Math.min(frames - done, capacity - slot);
      heap.set(data.subarray(2 * slot, 2 * (slot + n)), at + 2 * done);
      done += n;
    }
  },

  outRate() { return Atomics.load(shared.out.head, 2); },
  outQueued() {
    const queued = (Atomics.load(shared.out.head, 0) - Atomics.load(shared.out.head, 1)) >>> 0;
    return queued > shared.out.data.length / 2 ? 0 : queued;  // the worklet is catching up with a new run
  },
  outWrite(heap, at, frames) {
    const head = shared.out.head, data = shared.out.data, capacity = data.length / 2;
    const written = Atomics.load(head, 0);
    for (let done = 0; done < frames;) {
      const slot = (written + done) % capacity;
      const n = Math.min(frames - done, capacity - slot);
      data.set(heap.subarray(at + 2 * done, at + 2 * (done + n)), 2 * slot);
      done += n;
    }
    Atomics.store(head, 0, (written + frames) >>> 0);
  },

  // The mailbox: state 1 holds a file for the DOS folder.
  takeFile(fs) {
    const box = shared.mailbox;
    if (Atomics.load(box.head, 0) !== 1) return false;
    const name = new TextDecoder().decode(box.name.slice(0, box.head[1]));
    try {
      fs.writeFile('/dos/' + name, box.data.slice(0, box.head[2]));
    } catch (err) {
      self.bridge.notice('cannot put ' + name + ' into the DOS folder: ' + err);
    }
    Atomics.store(box.head, 0, 0);
    return true;
  },
};

onmessage = async (e) => {
  const m = e.data;
  if (m.type !== 'start') return;
  shared = {
    control: new Int32Array(m.shared.control),
    keys: new Int32Array(m.shared.keys),
    mic: ring(m.shared.mic),
    out: ring(m.shared.out),
    mailbox: {
      head: new Int32Array(m.shared.mailbox.head),
      name: new Uint8Array(m.shared.mailbox.name),
      data: new Uint8Array(m.shared.mailbox.data),
    },
  };
  machine = await createKorval({
    print: (text) => self.bridge.notice(text),
    printErr: (text) => self.bridge.notice(text),
  });
  const fs = machine.FS;
  fs.mkdir('/dos');
  fs.mkdir('/input');
  for (const f of m.dosFiles) fs.writeFile('/dos/' + f.name, f.data);
  if (m.input) fs.writeFile('/input/' + m.input.name, m.input.data);
  postMessage({ type: 'started' });
  try {
    machine.callMain(m.args);
  } catch (err) {
    // The runtime stays up after main; its unwinding is not a failure.
    if (err !== 'unwind' && !(err && err.name === 'ExitStatus')) postMessage({ type: 'error', text: String(err) });
  }
};
