// The media module's two makers, which its entry table hands the binary
// (host/media_module.h): the decoder of audio files and the video writer,
// both on FFmpeg's libraries.
#pragma once

#include <memory>
#include <string>

#include "host/file_source.h"
#include "host/video.h"
#include "hw/jack.h"

namespace host {

std::unique_ptr<Decoder> ffmpeg_decoder(const std::string& path, std::string& error);
std::unique_ptr<VideoWriter> ffmpeg_video_writer(const VideoSettings& settings, const VideoFormat& format,
                                                 std::unique_ptr<hw::InputJack> sound, std::string& error);

}  // namespace host
