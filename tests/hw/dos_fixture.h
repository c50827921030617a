// A temporary host folder for the DOS tests, and a machine whose drives
// show it. Removed again at the end of each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hw/dos.h"
#include "hw/machine.h"

namespace dos_test {

namespace fs = std::filesystem;

class HostFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korval-dos-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Writes a host file (folders made as needed) below the root.
  fs::path put(const std::string& relative, const std::string& content = "x") {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  fs::path folder(const std::string& relative) {
    fs::create_directories(root_ / relative);
    return root_ / relative;
  }

  // Powers on with drive C: at the root folder and the user in `cwd`.
  void boot(const std::string& cwd = "", std::vector<hw::DriveConfig> more = {}) {
    hw::MachineConfig config;
    config.drives.push_back({'C', root_.string(), false});
    for (auto& d : more) config.drives.push_back(d);
    config.host_cwd = (root_ / cwd).string();
    boot_with(config);
  }
  void boot_with(const hw::MachineConfig& config) {
    config_ = config;
    hw::power_on(config_);
  }

  // The whole content of a DOS file read through a handle.
  std::string read_all(const char* path) {
    int16_t h = hw::dos_open(path);
    if (h < 0) return "error " + std::to_string(-h);
    std::string out;
    char buf[300];
    int32_t n;
    while ((n = hw::dos_read(h, buf, sizeof buf)) > 0) out.append(buf, n);
    hw::dos_close(h);
    return out;
  }

  std::string cwd(uint8_t drive = 0) {
    char buf[64] = {};
    int16_t r = hw::dos_get_cwd(drive, buf);
    return r < 0 ? "error " + std::to_string(-r) : std::string(buf);
  }

  fs::path root_;
  hw::MachineConfig config_;
};

}  // namespace dos_test
