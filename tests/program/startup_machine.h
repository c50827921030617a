// A fresh machine for the start-up, settings and card tests: virtual
// clock, drive C: on a temporary folder, console output and trace lines
// captured, timed host events (keys), and the program's globals put back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "control/startup.h"
#include "hw/clock.h"
#include "hw/keyboard.h"
#include "hw/machine.h"
#include "program/state.h"
#include "sb/capture.h"
#include "sb/dsp.h"
#include "sb/timer.h"

namespace startup_test {

struct PortAccess {
  long long time_us;
  bool out;
  int port;
  int value;
};

struct RecordingHost : hw::Host {
  std::string out, err;
  std::vector<std::string> trace_lines;
  std::multimap<hw::Nanos, std::function<void()>> events;

  void console(int handle, std::string_view text) override { (handle == 2 ? err : out).append(text); }
  void trace(std::string_view line) override { trace_lines.emplace_back(line); }
  void host_event(hw::Nanos) override {
    while (!events.empty() && events.begin()->first <= hw::clock::now()) {
      auto action = events.begin()->second;
      events.erase(events.begin());
      action();
    }
    schedule_next();
  }
  void schedule_next() {
    if (!events.empty()) hw::clock::schedule(hw::Event::host, events.begin()->first);
  }
};

// The program's globals as they are when DOS loads it.
inline void reset_program_globals() {
  using namespace korval;
  settings_defaults();
  load_errors = 0;
  hardware_errors = 0;
  current_buffer = 0;
  transfer_mode = 0;
  capture_stop = 0;
  block_handler = nullptr;
  tick_handler = nullptr;
  capture_buffers[0] = {};
  capture_buffers[1] = {};
  dsp_major = dsp_minor = is_sb16 = sb_ready = card_port_known = 0;
  probe_fired = 0;
}

// Every field, one per line, so that a difference names the field.
inline std::string settings_text(const korval::Settings& s) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "ini_file=%s\nfont_file=%s\nbitmap_file=%s\nsb_port=%#x\nsb_irq=%d\nsb_dma=%d\n"
                "detect_port=%d\ndetect_irq=%d\ndetect_dma=%d\nstereo=%d\nsample_rate=%u\n"
                "fft_points=%d\ndisplay_mode=%d\nscope_lines=%d\nswitch_seconds=%d\n"
                "scroll_pixels=%d\nbar_colour=%d\nrgb=%d,%d,%d\ncolour_cycle=%d\n"
                "palette_shift=%d\nhold_on_error=%d\nscan_gif=%d\nfind_colour=%d\n",
                s.ini_file, s.font_file, s.bitmap_file, s.sb_port, s.sb_irq, s.sb_dma, s.detect_port,
                s.detect_irq, s.detect_dma, s.stereo, s.sample_rate, s.fft_points, s.display_mode,
                s.scope_lines, s.switch_seconds, s.scroll_pixels, s.bar_colour, s.trace_red,
                s.trace_green, s.trace_blue, s.colour_cycle, s.palette_shift, s.hold_on_error,
                s.scan_gif, s.find_colour);
  return text;
}

class MachineTest : public ::testing::Test {
 protected:
  RecordingHost host;
  hw::MachineConfig config;
  std::filesystem::path dir;
  std::size_t trace_start = 0;  // the trace lines of power-on come before

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "korval-startup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
    dir = pattern;
    config.clock = hw::ClockKind::virtual_time;
    config.host = &host;
    config.drives = {hw::DriveConfig{'C', dir.string(), false}};
    config.host_cwd = dir.string();
  }

  void TearDown() override {
    // Leaves the program's hooks uninstalled for the next test's machine.
    korval::timer_remove();
    korval::remove_card_irq();
    korval::capture_buffers[0] = {};
    korval::capture_buffers[1] = {};
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void power_on() {
    hw::power_on(config);
    // The host's slot of the event queue reaches our host, as the front end's does.
    hw::clock::set_handler(hw::Event::host, [](hw::Nanos due) {
      if (hw::config().host) hw::config().host->host_event(due);
    });
    reset_program_globals();
    // Keys pressed before power-on wait for the fresh clock.
    host.schedule_next();
    trace_start = host.trace_lines.size();
  }

  void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // A key (or Ctrl-Break) at this machine time.
  void press_at(double seconds, uint16_t bios_code, bool ctrl_break = false) {
    host.events.emplace(static_cast<hw::Nanos>(seconds * 1e9),
                        [bios_code, ctrl_break] { hw::keyboard::press(bios_code, ctrl_break); });
    host.schedule_next();
  }

  // ESC for the main loop, late enough that start-up's key wait has had its key.
  void leave_main_loop_at(double seconds = 12) { press_at(seconds, 0x011B); }

  // The port accesses traced so far, from line `from` on.
  std::vector<PortAccess> accesses(std::size_t from = SIZE_MAX) const {
    if (from == SIZE_MAX) from = trace_start;
    std::vector<PortAccess> found;
    for (std::size_t i = from; i < host.trace_lines.size(); ++i) {
      PortAccess a{};
      char what[8] = {};
      if (std::sscanf(host.trace_lines[i].c_str(), "%lld %7s %x %x", &a.time_us, what, &a.port, &a.value) != 4)
        continue;
      if (std::string_view(what) != "in" && std::string_view(what) != "out") continue;
      a.out = std::string_view(what) == "out";
      found.push_back(a);
    }
    return found;
  }

  // The values written to one port, in order.
  std::vector<int> writes_to(int port, std::size_t from = SIZE_MAX) const {
    std::vector<int> values;
    for (const auto& a : accesses(from))
      if (a.out && a.port == port) values.push_back(a.value);
    return values;
  }
};

}  // namespace startup_test
