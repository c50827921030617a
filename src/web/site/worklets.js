// The page's two audio worklets. Both share a ring with the machine's
// worker: a header of 32-bit counters (frames written, frames read, the
// rate) and interleaved stereo float frames.
'use strict';

// The microphone into the machine's ring: every render quantum as it
// comes. The ring is bounded; the machine reads it by machine time and
// never lets a backlog grow.
class Capture extends AudioWorkletProcessor {
  constructor() {
    super();
    this.head = null;
    this.port.onmessage = (e) => {
      this.head = new Uint32Array(e.data.head);
      this.data = new Float32Array(e.data.data);
      this.frames = this.data.length / 2;
    };
  }
  process(inputs) {
    const input = inputs[0];
    if (!this.head || !input || input.length === 0) return true;
    const left = input[0], right = input[1] || input[0];
    let at = Atomics.load(this.head, 0);
    for (let i = 0; i < left.length; ++i) {
      const slot = ((at + i) >>> 0) % this.frames;
      this.data[2 * slot] = left[i];
      this.data[2 * slot + 1] = right[i];
    }
    Atomics.store(this.head, 0, (at + left.length) >>> 0);
    return true;
  }
}

// The card's output on the speakers: what the machine queued, silence when
// it has nothing.
class Playback extends AudioWorkletProcessor {
  constructor() {
    super();
    this.head = null;
    this.port.onmessage = (e) => {
      this.head = new Uint32Array(e.data.head);
      this.data = new Float32Array(e.data.data);
      this.frames = this.data.length / 2;
    };
  }
  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.head) return true;
    const written = Atomics.load(this.head, 0);
    let read = Atomics.load(this.head, 1);
    // More than the ring holds: the counters were left by an earlier run.
    if (((written - read) >>> 0) > this.frames) read = written;
    const left = out[0], right = out[1] || out[0];
    for (let i = 0; i < left.length; ++i) {
      if (read === written) { left[i] = right[i] = 0; continue; }
      const slot = read % this.frames;
      left[i] = this.data[2 * slot];
      right[i] = this.data[2 * slot + 1];
      read = (read + 1) >>> 0;
    }
    Atomics.store(this.head, 1, read);
    return true;
  }
}

registerProcessor('korval-capture', Capture);
registerProcessor('korval-playback', Playback);
