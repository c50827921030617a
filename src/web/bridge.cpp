#include "web/bridge.h"

#include <emscripten.h>
#include <time.h>

#include <string>

namespace {

EM_JS(void, js_post_picture, (const uint8_t* index, int width, int height, const uint8_t* palette,
                              const char* shot, int first, int end), {
  bridge.picture(HEAPU8.slice(index + first * width, index + end * width), width, height,
                 HEAPU8.slice(palette, palette + 768), UTF8ToString(shot), first);
});
EM_JS(void, js_post_console, (int handle, const char* text), { bridge.console(handle, UTF8ToString(text)); });
EM_JS(void, js_post_exit, (int code), { bridge.exit(code); });
EM_JS(void, js_post_notice, (const char* text), { bridge.notice(UTF8ToString(text)); });
EM_JS(int, js_waiting, (), { return bridge.waiting(); });
EM_JS(int, js_take_keys, (int32_t* out, int max), { return bridge.takeKeys(HEAP32, out >> 2, max); });
EM_JS(void, js_sleep_ms, (double ms), { bridge.sleep(ms); });
EM_JS(double, js_now_ms, (), { return performance.now(); });
EM_JS(double, js_mic_written, (), { return bridge.micWritten(); });
EM_JS(int, js_mic_capacity, (), { return bridge.micCapacity(); });
EM_JS(int, js_mic_rate, (), { return bridge.micRate(); });
EM_JS(void, js_mic_copy, (float* out, double from, int frames), {
  bridge.micCopy(HEAPF32, out >> 2, from, frames);
});
EM_JS(int, js_out_rate, (), { return bridge.outRate(); });
EM_JS(int, js_out_queued, (), { return bridge.outQueued(); });
EM_JS(void, js_out_write, (const float* stereo, int frames), {
  bridge.outWrite(HEAPF32, stereo >> 2, frames);
});
EM_JS(int, js_take_file, (), { return bridge.takeFile(FS) ? 1 : 0; });

}  // namespace

namespace web::bridge {

void post_picture(const uint8_t* index, int width, int height, const uint8_t* palette,
                  std::string_view shot, int first, int end) {
  js_post_picture(index, width, height, palette, std::string(shot).c_str(), first, end);
}
void post_console(int handle, std::string_view utf8) { js_post_console(handle, std::string(utf8).c_str()); }
void post_exit(int code) { js_post_exit(code); }
void post_notice(std::string_view text) { js_post_notice(std::string(text).c_str()); }
int waiting() { return js_waiting(); }
size_t take_keys(std::span<int32_t> out) {
  return static_cast<size_t>(js_take_keys(out.data(), static_cast<int>(out.size())));
}
void sleep_ms(double ms) { js_sleep_ms(ms); }
double now_ms() { return js_now_ms(); }
uint32_t mic_written() { return static_cast<uint32_t>(js_mic_written()); }
uint32_t mic_capacity() { return static_cast<uint32_t>(js_mic_capacity()); }
int mic_rate() { return js_mic_rate(); }
void mic_copy(float* stereo, uint32_t from, uint32_t frames) {
  js_mic_copy(stereo, from, static_cast<int>(frames));
}
int out_rate() { return js_out_rate(); }
uint32_t out_queued() { return static_cast<uint32_t>(js_out_queued()); }
void out_write(const float* stereo, uint32_t frames) { js_out_write(stereo, static_cast<int>(frames)); }
bool take_file() { return js_take_file() != 0; }

}  // namespace web::bridge

// The real clock's idle waits sleep through the C library; in a worker the
// library would spin. Atomics.wait blocks the worker until the time has
// passed or the page wakes it. (Asyncify's sleep, which unwinds to the
// event loop instead, made the module 80 % larger and, measured in
// Chromium, cost the worker 6.5 % of a core on the real clock against
// 3.7 % here, and the virtual clock ran a third slower.)
extern "C" int nanosleep(const struct timespec* wanted, struct timespec* left) {
  js_sleep_ms(static_cast<double>(wanted->tv_sec) * 1e3 + static_cast<double>(wanted->tv_nsec) / 1e6);
  if (left) *left = {};
  return 0;
}
