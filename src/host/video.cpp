#include "host/video.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "host/media_module.h"

namespace host {
namespace {

// The formats by extension, checked by the option parser before any run;
// the module's encoders follow the one chosen.
const VideoFormat kFormats[] = {
    {".mp4", "mp4", "libx264", "aac", false},
    {".mkv", "matroska", "libx264", "aac", false},
    {".webm", "webm", "libvpx-vp9", "libopus", false},
    {".mkv", "matroska", "ffv1", "flac", true},
};

std::string extension_of(const std::string& file) {
  std::string ext = std::filesystem::path(file).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

const VideoFormat* find_video_format(const std::string& file, bool lossless) {
  std::string ext = extension_of(file);
  for (const VideoFormat& f : kFormats)
    if (f.extension == ext && f.lossless == lossless) return &f;
  return nullptr;
}

}  // namespace

std::string check_video_file(const std::string& file, bool lossless) {
  if (find_video_format(file, lossless)) return {};
  if (lossless && find_video_format(file, false))
    return "the lossless codecs (FFV1, FLAC) go into .mkv files, not " + file;
  return "want a file ending in .mp4, .mkv or .webm, not \"" + file + "\"";
}

std::unique_ptr<VideoWriter> VideoWriter::open(const VideoSettings& settings,
                                               std::unique_ptr<hw::InputJack> sound, std::string& error) {
  const VideoFormat* format = find_video_format(settings.file, settings.lossless);
  if (!format) {
    error = "--video: " + check_video_file(settings.file, settings.lossless);
    return nullptr;
  }
  const MediaEntries* media = media_module(error);
  if (!media) {
    error = "--video: " + error;
    return nullptr;
  }
  return media->video_writer(settings, *format, std::move(sound), error);
}

}  // namespace host
