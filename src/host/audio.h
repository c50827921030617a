// The host's audio sources: what is plugged into the card's jacks. Each
// kind is one row of the table in audio_factory.cpp (how --audio and the
// other jacks' options name it, how it opens, what the host must know of
// it) and one header of its own: synth_sources.h, file_source.h,
// capture_source.h, pcm_source.h; list_source.h plays files in turn.
//
// The deterministic sources (silence, tone, demo, file) give the samples
// of the machine time they are asked for, so that virtual-clock runs are
// exact and repeatable. Live capture (SDL2) passes what the device
// delivered through a queue whose backlog stays within the device's
// buffer and a small margin, so latency never grows. File sources are
// resampled by SDL's audio stream to the rate the card asks for, live ones
// by the short band-limited filter of common/resample.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hw/jack.h"
#include "host/seek.h"

namespace host {

// A source the host plugs into a jack. Besides its samples, it tells what
// the front end needs to know of it: how long it plays, at what rate its
// samples come, and whether it can be read only once.
class AudioSource : public hw::InputJack {
 public:
  // Machine time a finite source takes to play once (a file without
  // --loop, a list of them); none for endless ones.
  virtual std::optional<hw::Nanos> length() const { return std::nullopt; }
  // Whether it comes to an end by itself, known length or not: a raw
  // stream read like a file ends with its writer.
  virtual bool ends_by_itself() const { return length().has_value(); }
  // The rate of the samples it holds (a file's, a raw stream's), or 0 for
  // one that is made at whatever rate it is asked for.
  virtual int own_rate() const { return 0; }
  // For a source that can be read only once (a pipe, a FIFO): another
  // reader that gets every sample it reads, for the video's sound track.
  // Made before the first sample is read. Null for the others, which are
  // opened a second time instead.
  virtual std::unique_ptr<AudioSource> second_reader() { return nullptr; }
  // What plays now, for the window's title: the file of a list being
  // played; empty for a source that does not change.
  virtual std::string now_playing() const { return {}; }

  // A source that can seek (a file, a list of files) reads machine time
  // through `plan` from now on; the others say no.
  virtual bool follow(std::shared_ptr<const SeekPlan>) { return false; }
  // Where a source that can seek is in what it plays now (the file, the
  // current file of a list), up to the samples it has handed out: `at` from
  // that file's start, its `length` when known, and `handed` the machine
  // time it has been read up to. None for the others.
  struct Place {
    hw::Nanos at = 0;
    std::optional<hw::Nanos> length;
    hw::Nanos handed = 0;
  };
  virtual std::optional<Place> place() const { return std::nullopt; }

  // A live source that keeps a thread of its own awake for each delivery
  // may hand that thread's work to the machine's idle waits instead, so
  // that one wake-up serves both the delivery and the machine's events
  // whose sound it brought: true when it now does, and from then on the
  // machine's thread must call wait (as hw::clock::HostWait) whenever it
  // has nothing to do. The others say no.
  virtual bool serve_in_machine_waits() { return false; }
  virtual int64_t wait(int64_t /*until*/) { return -1; }
};

// Makes the audio source that `source`, the value of --audio, names:
//   silence
//   tone:HZ[:AMPLITUDE]  a sine, AMPLITUDE 0..1 of full scale (default 0.5)
//   demo                 the built-in signal: bass line, chords, drums
//   file:PATH or PATH    an audio file (WAV, FLAC, OGG, MP3 through
//                        libsndfile; M4A, Opus, WMA, a video's sound track
//                        through FFmpeg); `loop` repeats it, else the input
//                        is silent after its end
//   fifo:PATH[:RATE:CHANNELS:FORMAT]
//   -[:RATE:CHANNELS:FORMAT]
//                        raw samples from a FIFO or standard input, by
//                        default 44100:2:s16le (also s32le, f32le, u8): live
//                        on the real clock, read like a file on the virtual
//                        one
//   capture              the host's default recording device
//   capture:NAME         a recording device by name
//   monitor              what the host is playing (the default output's
//                        monitor); without one, the default recording device
//                        or the demo, with a notice
//   auto                 monitor, else default capture, else demo, with a
//                        notice saying which
//   (fifo: and - are read once: another input on the same stream is refused)
// Called by the host before power-on. Returns null with a message for the
// user in `error_or_notice` when `source` is malformed or the source cannot
// be opened (the caller exits 2); otherwise the source, and
// `error_or_notice` is a one-line notice for standard error, or empty.
std::unique_ptr<AudioSource> make_audio_source(const std::string& source, bool loop,
                                               std::string& error_or_notice);

// What the host must know of a source before it opens it, by its kind.
// A recording device is filled by the host's sound system as time passes:
// on the virtual clock the card hears gaps, and played back it may come in
// again. A raw stream is live on the real clock too, but it is no device:
// on the virtual clock it is read whole, like a file.
struct SourceTraits {
  bool device;         // capture, monitor
  bool may_be_device;  // one of those, or auto, which may become one
  bool read_once;      // a pipe or FIFO: a second reader would take its samples
};
SourceTraits source_traits(const std::string& source);
// The kinds as --help lists them, and a source as the window's title names
// it: a file by its name without folders, the others as given.
std::string source_usage();
std::string source_title(const std::string& source);

// Live sources: the names of the host's recording devices, and the one that
// records the default output, or empty. Both bring SDL's audio up for the
// time of the call.
std::vector<std::string> capture_device_names();
std::string monitor_device_name();

// The device names that `wanted` picks: the one spelt so (case aside), else
// every one that contains it. Used for capture:NAME and --listen=DEVICE.
std::vector<std::string> matching_names(const std::vector<std::string>& names, const std::string& wanted);

}  // namespace host
