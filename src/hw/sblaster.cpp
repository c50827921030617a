#include "hw/sblaster.h"

#include <algorithm>
#include <array>

#include "hw/clock.h"
#include "hw/dma.h"
#include "hw/mixer.h"
#include "hw/pic.h"

namespace hw::sblaster {
namespace {

// Offsets from the base port.
constexpr uint16_t kMixerIndex = 0x04;
constexpr uint16_t kMixerData = 0x05;
constexpr uint16_t kReset = 0x06;
constexpr uint16_t kReadData = 0x0A;
constexpr uint16_t kWrite = 0x0C;  // write: command or data; read: write status
constexpr uint16_t kReadStatus = 0x0E;
constexpr uint16_t kLastOffset = 0x0F;

// DSP commands.
constexpr uint8_t kDirectOutput = 0x10;
constexpr uint8_t kOutput8 = 0x14;
constexpr uint8_t kDirectInput = 0x20;
constexpr uint8_t kInput8 = 0x24;
constexpr uint8_t kTimeConstant = 0x40;
constexpr uint8_t kBlockLength = 0x48;
constexpr uint8_t kOutputHighSpeed = 0x91;
constexpr uint8_t kInputHighSpeed = 0x99;
constexpr uint8_t kMonoInput = 0xA0;    // DSP 3.xx
constexpr uint8_t kStereoInput = 0xA8;  // DSP 3.xx
constexpr uint8_t kHalt = 0xD0;
constexpr uint8_t kSpeakerOn = 0xD1;
constexpr uint8_t kSpeakerOff = 0xD3;
constexpr uint8_t kContinue = 0xD4;
constexpr uint8_t kSpeakerStatus = 0xD8;
constexpr uint8_t kExitAutoInit = 0xDA;
constexpr uint8_t kIdentify = 0xE0;
constexpr uint8_t kVersion = 0xE1;
constexpr uint8_t kIrqTest = 0xF2;

// The SB16's 0xB0..0xCF family: mode byte and length follow. 0xBx moves
// 16-bit samples, 0xCx 8-bit; bit 3 is input, bit 2 auto-init.
constexpr uint8_t kSb16FamilyFirst = 0xB0;
constexpr uint8_t kSb16FamilyLast = 0xCF;
constexpr uint8_t kSb16EightBit = 0xC0;
constexpr uint8_t kSb16InputBit = 0x08;
constexpr uint8_t kSb16AutoInitBit = 0x04;
constexpr uint8_t kSb16ModeStereo = 0x20;
constexpr uint8_t kSb16ModeSigned = 0x10;

constexpr uint8_t kResetAnswer = 0xAA;
constexpr uint8_t kEmpty = 0xFF;
constexpr uint8_t kStatusIdle = 0x7F;  // bit 7 clear; the other bits float high

// While the channel does not serve the card, the card looks again this
// often; a block's time only counts while the channel serves it. On the
// real clock the look may wait for the block's end (the host then wakes
// once a block, not also for the look) and counts the block from when the
// channel opened.
constexpr Nanos kStallPollNs = 250'000;
// Bytes moved per step between the jack, the mixer and the DMA channel.
constexpr size_t kChunkBytes = 4096;

struct Transfer {
  bool running = false;
  bool halted = false;
  bool record = false;
  bool signed_samples = false;
  int channels = 1;
  Nanos byte_ns = 0;     // (256 - time constant) microseconds a byte
  uint32_t length = 0;   // bytes in the block
  uint32_t moved = 0;
  Nanos counted = 0;     // machine time that went to the block so far
  Nanos looked = 0;      // machine time of the last look
};

struct State {
  CardConfig config{};
  Jacks jacks{};   // what the ADC reads
  Jacks output{};  // what the output reads
  bool present = false;
  bool in_reset = false;
  // The DSP's answers, oldest first.
  std::array<uint8_t, 16> answers{};
  size_t answer_count = 0;
  // A command collecting its data bytes.
  uint8_t command = 0;
  std::array<uint8_t, 3> data{};
  int data_wanted = 0;
  int data_count = 0;
  uint8_t time_constant = 0xA6;  // about 11 kHz
  uint32_t block_length = 0x800;
  bool stereo_input = false;
  bool speaker = false;
  Transfer xfer;
  uint64_t blocks_recorded = 0;
};
State g;

bool sb16() { return g.config.kind == CardKind::sb16; }

void answer(uint8_t byte) {
  if (g.answer_count < g.answers.size()) g.answers[g.answer_count++] = byte;
}

uint8_t take_answer() {
  if (g.answer_count == 0) return kEmpty;
  uint8_t byte = g.answers[0];
  std::copy(g.answers.begin() + 1, g.answers.begin() + g.answer_count, g.answers.begin());
  --g.answer_count;
  return byte;
}

bool line_valid() { return g.config.irq >= 0 && g.config.irq <= 15; }
void raise_line() {
  if (line_valid()) pic::raise(g.config.irq);
}
void lower_line() {
  if (line_valid()) pic::lower(g.config.irq);
}

bool channel_serves() {
  if (g.config.dma < 0 || g.config.dma > 3) return false;
  return dma::ready(g.config.dma, g.xfer.record ? dma::Direction::to_memory
                                                : dma::Direction::from_memory);
}

uint32_t frame_rate() {
  auto bytes = static_cast<uint32_t>(kNanosPerSecond / g.xfer.byte_ns);
  return bytes / static_cast<uint32_t>(g.xfer.channels);
}

// Buffers for one step of every jack: LINE and CD stereo, MIC mono. Left
// uninitialised: only what a jack wrote is read.
struct JackFrames {
  std::array<int16_t, 2 * (kChunkBytes + 1)> line, cd;
  std::array<int16_t, kChunkBytes + 1> mic;
};

// `frames` frames of each plugged jack, from machine time `start` on; an
// unplugged jack stays out of the signals, which the mixer takes as silent.
mixer::Signals sample_jacks(const Jacks& jacks, Nanos start, uint32_t rate, size_t frames,
                            JackFrames& buffers) {
  mixer::Signals in{frames, {}, {}, {}};
  auto take = [&](InputJack* jack, int channels, int16_t* into, std::span<const int16_t>& signal) {
    if (!jack) return;
    std::span<int16_t> span(into, frames * static_cast<size_t>(channels));
    jack->sample(start, rate, channels, span);
    signal = span;
  };
  take(jacks.line, 2, buffers.line.data(), in.line);
  take(jacks.cd, 2, buffers.cd.data(), in.cd);
  take(jacks.mic, 1, buffers.mic.data(), in.mic);
  return in;
}

// The ADC's bytes from byte `first` of the block on, sampled at the
// machine times of their frames. `origin` is the machine time of byte 0.
void record_bytes(uint32_t first, std::span<uint8_t> out, Nanos origin) {
  const Transfer& x = g.xfer;
  auto ch = static_cast<uint32_t>(x.channels);
  uint32_t first_frame = first / ch;
  uint32_t frames = (first + static_cast<uint32_t>(out.size()) + ch - 1) / ch - first_frame;
  JackFrames jack_frames;
  std::array<uint8_t, 2 * (kChunkBytes + 1)> adc;  // the mixer writes every byte read below
  Nanos start = origin + static_cast<Nanos>(first_frame) * ch * x.byte_ns;
  mixer::Signals in = sample_jacks(g.jacks, start, frame_rate(), frames, jack_frames);
  mixer::record(in, x.channels, std::span(adc.data(), frames * ch));
  uint8_t flip = x.signed_samples ? 0x80 : 0x00;
  for (size_t i = 0; i < out.size(); ++i) out[i] = adc[first - first_frame * ch + i] ^ flip;
}

// Moves bytes [moved, due) through the channel; returns how many it took.
uint32_t move_bytes(uint32_t due, Nanos origin) {
  Transfer& x = g.xfer;
  uint32_t start = x.moved;
  std::array<uint8_t, kChunkBytes> bytes;  // each chunk is filled before it moves
  while (x.moved < due) {
    size_t n = std::min<size_t>(kChunkBytes, due - x.moved);
    std::span<uint8_t> chunk(bytes.data(), n);
    uint32_t took;
    if (x.record) {
      record_bytes(x.moved, chunk, origin);
      took = dma::write_memory(g.config.dma, chunk);
    } else {
      took = dma::read_memory(g.config.dma, chunk);  // the speaker's bytes go nowhere
    }
    x.moved += took;
    if (took < n) break;
  }
  return x.moved - start;
}

void finish_block() {
  if (g.xfer.record) ++g.blocks_recorded;
  g.xfer.running = false;
  clock::cancel(Event::card);
  raise_line();
}

// Brings the block up to machine time `now`: the time since the last look
// counts when the channel serves the card now, and every byte whose time
// has passed moves.
void catch_up(Nanos now) {
  Transfer& x = g.xfer;
  Nanos from = x.looked;
  x.looked = std::max(x.looked, now);
  if (!x.running || x.halted || !channel_serves()) return;
  if (clock::kind() == ClockKind::real) from = std::max(from, dma::open_since(g.config.dma));
  Nanos elapsed = now - from;
  if (elapsed <= 0) return;
  x.counted += elapsed;
  auto due = static_cast<uint32_t>(std::min<Nanos>(x.length, x.counted / x.byte_ns));
  // The ADC takes a stereo frame's two bytes together.
  if (due < x.length) due -= due % static_cast<uint32_t>(x.channels);
  Nanos origin = x.looked - x.counted;
  move_bytes(due, origin);
  // A channel that ran out or was masked holds the block where it is.
  if (x.moved < due) x.counted = static_cast<Nanos>(x.moved) * x.byte_ns;
  if (x.moved == x.length) finish_block();
}

void schedule_next() {
  const Transfer& x = g.xfer;
  if (!x.running || x.halted) return clock::cancel(Event::card);
  Nanos left = static_cast<Nanos>(x.length) * x.byte_ns - x.counted;
  bool serves = channel_serves();
  clock::set_slack(Event::card, serves ? 0 : left);
  clock::schedule(Event::card, x.looked + (serves ? left : kStallPollNs));
}

// A look that came late on the real clock takes the channel as it is now:
// the bytes of the time since it opened are due, and the jack is asked for
// frames up to the host's present, which it holds. Taking them up to the
// look's planned time instead would ask a live input for a moment long
// past, whose frames it has since let go.
void on_card_event(Nanos due) {
  catch_up(clock::kind() == ClockKind::real ? std::max(due, clock::now()) : due);
  schedule_next();
}

void stop_transfer() {
  catch_up(clock::now());
  g.xfer = {};
  clock::cancel(Event::card);
}

void start_transfer(bool record, uint32_t length, int channels, bool signed_samples) {
  stop_transfer();
  Transfer& x = g.xfer;
  x.running = true;
  x.record = record;
  x.signed_samples = signed_samples;
  x.channels = channels;
  x.byte_ns = static_cast<Nanos>(256 - g.time_constant) * 1000;
  x.length = length;
  x.looked = clock::now();
  schedule_next();
}

void halt() {
  catch_up(clock::now());
  g.xfer.halted = g.xfer.running;
  schedule_next();
}

void resume() {
  if (!g.xfer.halted) return;
  g.xfer.halted = false;
  g.xfer.looked = clock::now();
  schedule_next();
}

uint8_t direct_sample() {
  JackFrames jack_frames;
  std::array<uint8_t, 1> adc{};
  mixer::record(sample_jacks(g.jacks, clock::now(), 1, 1, jack_frames), 1, adc);
  return adc[0];
}

// How many data bytes follow a command; -1 for a command this DSP does not
// know (it is dropped, and the next byte is a command again).
int data_bytes(uint8_t command) {
  switch (command) {
    case kDirectOutput: case kTimeConstant: case kIdentify: return 1;
    case kOutput8: case kInput8: case kBlockLength: return 2;
    case kDirectInput: case kOutputHighSpeed: case kInputHighSpeed: case kHalt:
    case kSpeakerOn: case kSpeakerOff: case kContinue: case kSpeakerStatus:
    case kExitAutoInit: case kVersion: case kIrqTest:
      return 0;
    case kMonoInput: case kStereoInput: return sb16() ? -1 : 0;
    default:
      if (sb16() && command >= kSb16FamilyFirst && command <= kSb16FamilyLast) return 3;
      return -1;
  }
}

uint32_t data_length() { return (g.data[0] | g.data[1] << 8) + 1u; }

// 0xB0..0xCF: the card models 8-bit single-cycle transfers; 16-bit and
// auto-init ones are taken and ignored.
void run_sb16_transfer() {
  uint8_t c = g.command;
  if ((c & 0xF0) != kSb16EightBit || (c & kSb16AutoInitBit)) return;
  uint8_t mode = g.data[0];
  uint32_t length = (g.data[1] | g.data[2] << 8) + 1u;
  start_transfer(c & kSb16InputBit, length, mode & kSb16ModeStereo ? 2 : 1, mode & kSb16ModeSigned);
}

void run_command() {
  switch (g.command) {
    case kTimeConstant: g.time_constant = g.data[0]; return;
    case kBlockLength: g.block_length = data_length(); return;
    case kOutput8: return start_transfer(false, data_length(), 1, false);
    case kInput8: return start_transfer(true, data_length(), 1, false);
    case kOutputHighSpeed: return start_transfer(false, g.block_length, 1, false);
    case kInputHighSpeed:
      return start_transfer(true, g.block_length, g.stereo_input ? 2 : 1, false);
    case kMonoInput: g.stereo_input = false; return;
    case kStereoInput: g.stereo_input = true; return;
    case kDirectInput: return answer(direct_sample());
    case kHalt: return halt();
    case kContinue: return resume();
    case kSpeakerOn: g.speaker = true; return;
    case kSpeakerOff: g.speaker = false; return;
    case kSpeakerStatus: return answer(g.speaker ? 0xFF : 0x00);
    case kIdentify: return answer(static_cast<uint8_t>(~g.data[0]));
    case kVersion:
      answer(sb16() ? 4 : 3);
      return answer(sb16() ? 5 : 2);
    case kIrqTest: return raise_line();
    default:
      if (g.command >= kSb16FamilyFirst && g.command <= kSb16FamilyLast) run_sb16_transfer();
      return;
  }
}

void write_dsp(uint8_t value) {
  if (g.in_reset) return;
  if (g.data_count < g.data_wanted) {
    g.data[g.data_count++] = value;
  } else {
    int wanted = data_bytes(value);
    if (wanted < 0) return;
    g.command = value;
    g.data_wanted = wanted;
    g.data_count = 0;
  }
  if (g.data_count == g.data_wanted) {
    g.data_wanted = g.data_count = 0;
    run_command();
  }
}

// Bit 0 of the reset port: going to 1 stops everything; going back to 0
// lets the DSP come up and say so.
void write_reset(uint8_t value) {
  bool hold = value & 1;
  if (hold && !g.in_reset) {
    stop_transfer();
    lower_line();
    g.answer_count = 0;
    g.data_wanted = g.data_count = 0;
    g.stereo_input = false;
  }
  if (!hold && g.in_reset) answer(kResetAnswer);
  g.in_reset = hold;
}

uint8_t read_status() {
  lower_line();  // reading the status acknowledges the 8-bit interrupt
  return g.answer_count ? kEmpty : kStatusIdle;
}

uint16_t offset(uint16_t port) { return static_cast<uint16_t>(port - g.config.port); }

}  // namespace

void reset(const CardConfig& card, const Jacks& jacks, const Jacks& output_plugs) {
  g = {};
  g.config = card;
  g.jacks = jacks;
  g.output = {output_plugs.line ? output_plugs.line : jacks.line,
              output_plugs.cd ? output_plugs.cd : jacks.cd,
              output_plugs.mic ? output_plugs.mic : jacks.mic};
  g.present = card.kind != CardKind::none;
  mixer::reset(card.kind);
  clock::set_handler(Event::card, on_card_event);
  clock::cancel(Event::card);
}

bool claims(uint16_t port) {
  return g.present && port >= g.config.port && offset(port) <= kLastOffset;
}

uint8_t read(uint16_t port) {
  catch_up(clock::now());
  switch (offset(port)) {
    case kMixerIndex: return mixer::read_index();
    case kMixerData: return mixer::read_data();
    case kReadData: return take_answer();
    case kWrite: return kStatusIdle;  // always ready for the next byte
    case kReadStatus: return read_status();
    default: return kEmpty;
  }
}

void write(uint16_t port, uint8_t value) {
  switch (offset(port)) {
    case kMixerIndex: return mixer::write_index(value);
    case kMixerData: return mixer::write_data(value);
    case kReset: return write_reset(value);
    case kWrite: return write_dsp(value);
    default: return;
  }
}

bool transfer_running() { return g.xfer.running && !g.xfer.halted; }

uint32_t byte_rate() { return 1'000'000u / (256u - g.time_constant); }

void output(Nanos start, uint32_t rate, std::span<int16_t> stereo) {
  size_t frames = stereo.size() / 2;
  if (!g.present || rate == 0) return std::fill(stereo.begin(), stereo.end(), int16_t{0});
  JackFrames jack_frames;
  for (size_t done = 0; done < frames;) {
    size_t n = std::min(kChunkBytes, frames - done);
    Nanos at = start + static_cast<Nanos>(done) * kNanosPerSecond / rate;
    mixer::play(sample_jacks(g.output, at, rate, n, jack_frames), rate, stereo.subspan(2 * done, 2 * n));
    done += n;
  }
}

uint64_t blocks_recorded() { return g.blocks_recorded; }

}  // namespace hw::sblaster
