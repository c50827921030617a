// The machine's side of the page: calls out of the wasm module into the
// worker's JavaScript (site/worker.js, its `bridge` object), which shares
// memory with the page for the keys, the microphone, the card's output and
// dropped files, and posts pictures and text to it. The page never calls
// into the module while it runs: everything it sends waits in shared
// memory until the machine looks, once a frame.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace web::bridge {

// Lines [first, end) of the picture on the monitor, or the whole
// screenshot `shot` (empty: a frame). The page keeps the lines it was not
// sent from the frames before.
void post_picture(const uint8_t* index, int width, int height, const uint8_t* palette,
                  std::string_view shot, int first, int end);
// Text of the program's standard output (1) or error (2), UTF-8.
void post_console(int handle, std::string_view utf8);
// The run ended with this exit code.
void post_exit(int code);
// A notice for the user, shown beside the picture.
void post_notice(std::string_view text);

// What the page left in shared memory since the machine last looked: one
// call a frame, so that a frame without news costs a single step out of
// the module.
enum Waiting : int { kKeysWaiting = 1, kFileWaiting = 2 };
int waiting();
// Keys the page queued since the last call, each as the page encoded it
// (site/keys.js); at most out.size().
size_t take_keys(std::span<int32_t> out);
// Sleeps up to `ms` milliseconds, less when the page wakes the machine.
void sleep_ms(double ms);
// Milliseconds of the worker's monotonic clock.
double now_ms();

// The microphone's ring: stereo frames at `mic_rate`; `mic_written` counts
// every frame the page has put in (modulo 2^32); the ring holds the newest
// `mic_capacity`.
uint32_t mic_written();
uint32_t mic_capacity();
int mic_rate();
void mic_copy(float* stereo, uint32_t from, uint32_t frames);

// The speakers' ring: stereo frames at `out_rate`, `out_queued` of them
// not yet played.
int out_rate();
uint32_t out_queued();
void out_write(const float* stereo, uint32_t frames);

// A file dropped on the page, written into the DOS folder: true when one was.
bool take_file();

}  // namespace web::bridge
