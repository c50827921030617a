// SDL's audio, brought up and down by the capture sources and the card's
// output alike.
#pragma once

#include <string>

namespace host {

// What sound servers call the monitor of an output: "Monitor of " + its name.
inline constexpr char kMonitorPrefix[] = "Monitor of ";

// Brings SDL's audio up (counted: each call needs its sdl_audio_down), with
// the application named KORVAL and its stream `stream_name` in the sound
// server's lists, and the ALSA library's own lines silenced. False with
// SDL's reason in `error`.
bool sdl_audio_up(const char* stream_name, std::string& error);
void sdl_audio_down();

}  // namespace host
