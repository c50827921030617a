// A fresh machine whose drive C: is a temporary folder (also the current
// directory), for the loaders of the font, the symbols and the pictures.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "background/background.h"
#include "config/settings.h"
#include "gfx/font.h"
#include "gfx/screen.h"
#include "gfx/symbols.h"
#include "hw/machine.h"
#include "hw/memory.h"
#include "hw/vga.h"

namespace pictures_test {

using Bytes = std::vector<uint8_t>;

// Drops the last two components of the fixtures path and appends data: /k/tests/fixtures gives
// /k/data. A trailing slash in the macro would count as one of the two.
inline std::filesystem::path source_data_dir() {
  return std::filesystem::path(KORVAL_TEST_FIXTURES).parent_path().parent_path() / "data";
}

// A file that cannot be opened gives an empty vector, not an error, so a caller that needs the
// bytes must check the size.
inline Bytes read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The pixel at (x, y) of the 320 x 400 unchained screen: plane x & 3,
// offset 80 y + x / 4.
inline uint8_t screen_pixel(int x, int y) {
  return hw::vga::plane(x & 3, static_cast<uint16_t>(80 * y + (x >> 2)));
}

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the pattern is a writable string and holds the
    // folder's real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "korval-pictures-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    power_on();
  }
  void TearDown() override {
    korval::background_loaded = 0;
    std::filesystem::remove_all(dir_);
  }

  // A test may call this again for another memory size or append list; files already in dir_ stay.
  // The program's globals outlive a machine, so they are reset here by hand.
  void power_on(uint32_t free_memory = 560 * 1024, std::vector<std::string> append = {}) {
    hw::MachineConfig config;
    config.clock = hw::ClockKind::virtual_time;
    config.free_memory_bytes = free_memory;
    config.drives = {{'C', dir_.string(), false}};
    config.host_cwd = dir_.string();
    config.append_dirs = std::move(append);
    hw::power_on(config);
    korval::settings_defaults();
    korval::font = {5, 7, 1, 1, 3, 0, {}};
    std::memset(korval::symbol_buffer, 0, sizeof korval::symbol_buffer);
    std::memset(korval::symbol_slots, 0, sizeof korval::symbol_slots);
    korval::background = {-1, -1, 100, {}, {}};
    korval::background_loaded = 0;
  }

  void write_file(const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The mode comes first: it leaves each line shown twice, and set_400_lines then ends the
  // doubling.
  static void graphics_screen() {
    korval::set_unchained_mode();
    korval::set_400_lines();
  }

  std::filesystem::path dir_;
};

}  // namespace pictures_test
