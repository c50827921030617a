#include "host/tour.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace host {
namespace {

namespace fs = std::filesystem;

// After start-up, each view gets a key and, a second and a half later
// (enough blocks to fill it), a screenshot; ESC ends the program.
struct Stop {
  const char* key;      // nothing for the first picture
  const char* picture;
};
constexpr Stop kStops[] = {
    {nullptr, "0-start.png"},
    {"1", "1-oscilloscope.png"},
    {"F4", "2-oscilloscope-stereo.png"},
    {"2", "3-spectrum-analyser.png"},
    {"4", "4-3d-spectrum.png"},
    {"5", "5-3d-spectrograph.png"},
    {"0", "6-main-view.png"},
};
constexpr hw::Nanos kStartNs = 2 * hw::kNanosPerSecond;
constexpr hw::Nanos kStepNs = 2 * hw::kNanosPerSecond;
constexpr hw::Nanos kSettleNs = 1'500'000'000;
// Should the program not end on its ESC, the tour ends the machine.
constexpr hw::Nanos kLimitNs = 60 * hw::kNanosPerSecond;

// A new folder "korval-tour" (or "korval-tour-2" ...) here, else in the
// temporary folder.
std::string make_folder(std::string& error) {
  for (int n = 1; n < 100; ++n) {
    std::string name = n == 1 ? "korval-tour" : "korval-tour-" + std::to_string(n);
    if (mkdir(name.c_str(), 0777) == 0) {
      std::error_code ec;
      fs::path full = fs::absolute(name, ec);  // the current folder may be gone
      return ec ? name : full.string();
    }
    if (errno != EEXIST) break;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korval-tour-XXXXXX";
  if (mkdtemp(pattern.data())) return pattern;
  error = "cannot make a folder for the tour's screenshots: " + std::string(std::strerror(errno));
  return {};
}

}  // namespace

std::string plan_tour(Options& options, std::string& error) {
  std::string folder = make_folder(error);
  if (folder.empty()) return folder;
  options.headless = true;
  options.keys.clear();
  hw::Nanos t = kStartNs;
  for (const Stop& stop : kStops) {
    if (stop.key) options.keys.push_back({t, *key_by_name(stop.key)});
    options.screenshots.push_back({t + kSettleNs, folder + "/" + stop.picture});
    t += kStepNs;
  }
  options.keys.push_back({t, *key_by_name("ESC")});
  if (!options.run_for) options.run_for = t + kLimitNs;
  return folder;
}

void finish_tour(const std::string& folder) {
  if (!folder.empty()) rmdir(folder.c_str());  // fails, as it should, unless empty
}

}  // namespace host
