// FFmpeg's libraries bring about a hundred shared libraries of their own
// (every codec's, TLS, SVG, GLib ...), which would triple the memory and
// the start-up time of every run. Only audio files that libsndfile does not
// read and --video need them, so they live in a module of their own
// (korval-media.so) that the binary loads on first need.
//
// The module is looked for, first found first: the file KORVAL_MEDIA_MODULE
// names; lib/korval/ beside the binary's folder (bin/../lib/korval, where
// the install puts it, wherever the install was moved to); the build tree.
#pragma once

#include <memory>
#include <string>

#include "host/file_source.h"
#include "host/video.h"

namespace host {

// Bumped whenever this table or a type passed through it changes, so that a
// module of another build is refused instead of being called wrongly.
inline constexpr int kMediaInterface = 2;

struct MediaEntries {
  int interface;
  std::unique_ptr<Decoder> (*audio_decoder)(const std::string& path, std::string& error);
  std::unique_ptr<VideoWriter> (*video_writer)(const VideoSettings& settings, const VideoFormat& format,
                                               std::unique_ptr<hw::InputJack> sound, std::string& error);
};

// The binary's side: the module's entries, loaded on the first call. Null
// with `error` naming the file and the reason when it cannot be loaded
// (every later call answers the same).
const MediaEntries* media_module(std::string& error);

}  // namespace host

// The module's one exported symbol (media/media_entry.cpp).
extern "C" const host::MediaEntries* korval_media_entries();
