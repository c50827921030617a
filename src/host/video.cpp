#include "host/video.h"

#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/media_module.h"

namespace host {
namespace {

// The formats by extension, checked by the option parser before any run;
// the module's encoders follow the one chosen.
const VideoFormat kFormats[] = {
    {".mp4", "mp4", "libx264", "aac", false, true},
    {".mkv", "matroska", "libx264", "aac", false, true},
    {".webm", "webm", "libvpx-vp9", "libopus", false, true},
    {".mkv", "matroska", "ffv1", "flac", true, false},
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

// FFmpeg reads "NAME:..." as a protocol (http:, tcp:, pipe: ...) when
// NAME is made of these characters; the writer opens every name as a local
// file, and such a name is refused, so that nobody's video goes where they
// did not mean it to.
bool looks_like_a_url(const std::string& file) {
  size_t scheme = file.find_first_not_of(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
  return scheme != 0 && scheme != std::string::npos && file[scheme] == ':';
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::string check_video(const VideoSettings& s) {
  const std::string& file = s.file;
  if (looks_like_a_url(file))
    return "--video: \"" + file + "\" reads as a URL; a video is a local file only (./" + file +
           " names a file)";
  std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (!folder.empty() && !is_folder(folder)) return "--video: no folder " + folder.string() + " for " + file;
  const VideoFormat* format = find_video_format(file, s.lossless);
  if (!format && s.lossless && find_video_format(file, false))
    return "--video-codec: the lossless codecs (FFV1, FLAC) go into .mkv files, not " + file;
  if (!format) return "--video: want a file ending in .mp4, .mkv or .webm, not \"" + file + "\"";
  std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  if (static_cast<int64_t>(s.width) * s.height > int64_t{kMostVideoWidth} * kMostVideoHeight)
    return "--video-size: at most " + std::to_string(kMostVideoWidth) + "x" + std::to_string(kMostVideoHeight) +
           " pixels in all (the encoders' memory grows with the picture), not " + size;
  if (format->halved_colour && (s.width % 2 != 0 || s.height % 2 != 0))
    return "--video-size: " + std::string(format->video_codec) +
           " keeps one colour sample per two by two pixels: want even sides, not " + size +
           " (--video-codec=lossless takes any)";
  return {};
}

std::unique_ptr<VideoWriter> VideoWriter::open(const VideoSettings& settings,
                                               std::unique_ptr<hw::InputJack> sound, std::string& error) {
  const VideoFormat* format = find_video_format(settings.file, settings.lossless);
  if (!format) {
    error = "--video: no format of ours for " + settings.file;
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
