#include "host/media_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/options.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "korval-media.so";

// The places to look, in order; the caller takes the first that exists.
std::vector<std::string> module_candidates() {
  if (const char* named = std::getenv("KORVAL_MEDIA_MODULE"); named && *named) return {named};
  std::vector<std::string> candidates;
  std::error_code ec;
  fs::path binary = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back((binary.parent_path().parent_path() / "lib" / "korval" / kModuleName).string());
  // An installed binary never loads code from the folder it was built in,
  // which may since be anyone's.
  if (runs_from_build_tree()) candidates.push_back(KORVAL_BUILD_MEDIA_MODULE);
  return candidates;
}

// dlerror() names the file first; the message names it once.
std::string load_failure(const std::string& path) {
  std::string reason = dlerror();
  if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
  return "cannot load FFmpeg's module " + path + ": " + reason;
}

struct Loaded {
  const MediaEntries* entries = nullptr;
  std::string error;
};

Loaded load() {
  std::vector<std::string> candidates = module_candidates();
  std::string path = candidates.front();
  for (const std::string& candidate : candidates) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) {
      path = candidate;
      break;
    }
  }
  // Never unloaded: its decoders and writers live until the run ends.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return {nullptr, load_failure(path)};
  auto entry = reinterpret_cast<const MediaEntries* (*)()>(dlsym(module, "korval_media_entries"));
  if (!entry) return {nullptr, load_failure(path)};
  const MediaEntries* entries = entry();
  if (entries->interface != kMediaInterface)
    return {nullptr, "cannot load FFmpeg's module " + path + ": it belongs to another build of korval"};
  return {entries, {}};
}

}  // namespace

const MediaEntries* media_module(std::string& error) {
  static const Loaded loaded = load();
  if (!loaded.entries) error = loaded.error;
  return loaded.entries;
}

std::unique_ptr<Decoder> open_ffmpeg(const std::string& path, std::string& error) {
  const MediaEntries* media = media_module(error);
  return media ? media->audio_decoder(path, error) : nullptr;
}

}  // namespace host
