// The media module's entry point: the table the binary looks up by name.
#include "host/media_module.h"

#include "host/media/ffmpeg.h"

extern "C" __attribute__((visibility("default"))) const host::MediaEntries* korval_media_entries() {
  static const host::MediaEntries entries{host::kMediaInterface, host::ffmpeg_decoder, host::ffmpeg_video_writer};
  return &entries;
}
