// A recording device of the host through SDL2 (PulseAudio, PipeWire,
// ALSA ...): what it delivers reaches the card through a LiveQueue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/audio.h"
#include "host/live_queue.h"

namespace host {

class CaptureSource : public AudioSource {
 public:
  // `device` empty: the default recording device. Null with a message in
  // `error` when no such device can be opened.
  static std::unique_ptr<CaptureSource> open(const std::string& device, std::string& error);
  ~CaptureSource() override;
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels,
              std::span<int16_t> out) override;

  // The device's own rate and buffer, and the bound of the ring in device
  // frames.
  int device_rate() const { return spec_.freq; }
  size_t device_buffer_frames() const { return spec_.samples; }
  size_t ring_frames() const { return queue_ ? queue_->ring_frames() : 0; }
  // SDL's id of the open device (tests close it under the source, as
  // unplugging it would).
  uint32_t device_id() const { return device_; }

 private:
  CaptureSource() = default;
  // SDL's audio callback, on SDL's audio thread.
  static void on_audio(void* self, uint8_t* data, int bytes);
  void notice_a_lost_device();

  bool audio_up_ = false;
  bool lost_ = false;
  std::string name_;
  uint32_t device_ = 0;  // SDL's device id; 0: none open
  // What the device was opened with: its rate and its buffer in frames.
  struct {
    int freq = 0;
    uint16_t samples = 0;
  } spec_;
  std::unique_ptr<LiveQueue> queue_;
};

}  // namespace host
