// Audio files through FFmpeg: the formats libsndfile does not know, seeks,
// the end and --loop, as the card's requests reach them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "host/audio.h"
#include "host/capture_source.h"
#include "host/file_source.h"
#include "host/pcm_source.h"
#include "host/synth_sources.h"
#include "host/media_writer.h"
#include "hw/clock.h"
#include "temp_folder.h"
#include "wav_file.h"

namespace {

using wav_file::write_wav;

namespace fs = std::filesystem;
using hw::Nanos;

class AudioFfmpeg : public ::testing::Test {
 protected:
  std::string file(const char* name) const { return dir_.file(name); }
  test_files::TempFolder dir_;
};

// `seconds` of a sine at `hz`: left at `amplitude`, right at half of it.
std::vector<int16_t> tone(int rate, double seconds, double hz, double amplitude = 16000) {
  std::vector<int16_t> v;
  for (int i = 0; i < static_cast<int>(rate * seconds); ++i) {
    double s = amplitude * std::sin(2 * std::numbers::pi * hz * i / rate);
    v.insert(v.end(), {static_cast<int16_t>(std::lround(s)), static_cast<int16_t>(std::lround(s / 2))});
  }
  return v;
}

void write_media(const std::string& path, const char* codec, int rate, const std::vector<int16_t>& stereo,
                 bool video = false) {
  std::string error;
  ASSERT_TRUE(media_writer::write(path, codec, rate, stereo, video, error)) << path << ": " << error;
}

std::unique_ptr<hw::InputJack> open(const std::string& path, bool loop = false) {
  std::string message;
  auto source = host::make_audio_source(path, loop, message);
  EXPECT_TRUE(source) << message;
  return source;
}

std::vector<int16_t> take(hw::InputJack& jack, double seconds, uint32_t rate, size_t frames) {
  std::vector<int16_t> out(2 * frames);
  jack.sample(static_cast<Nanos>(std::llround(seconds * 1e9)), rate, 2, out);
  return out;
}

double rms_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  return std::sqrt(sum / static_cast<double>(a.size()));
}

int peak(const std::vector<int16_t>& stereo, int channel) {
  int p = 0;
  for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2) p = std::max(p, std::abs(int{stereo[i]}));
  return p;
}

// A Matroska file with two stereo PCM streams: the first holds `first`
// throughout, the second `second`.
void write_two_streams(const std::string& path, int rate, double seconds, int16_t first, int16_t second) {
  AVFormatContext* out = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()), 0);
  for (int i = 0; i < 2; ++i) {
    AVStream* s = avformat_new_stream(out, nullptr);
    s->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    s->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    s->codecpar->sample_rate = rate;
    av_channel_layout_default(&s->codecpar->ch_layout, 2);
    s->time_base = AVRational{1, rate};
  }
  ASSERT_GE(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(out, nullptr), 0);
  constexpr int kFrames = 1024;
  AVPacket* packet = av_packet_alloc();
  for (int64_t at = 0; at < static_cast<int64_t>(rate * seconds); at += kFrames)
    for (int i = 0; i < 2; ++i) {
      std::vector<int16_t> samples(2 * kFrames, i == 0 ? first : second);
      av_new_packet(packet, static_cast<int>(samples.size() * sizeof(int16_t)));
      std::memcpy(packet->data, samples.data(), samples.size() * sizeof(int16_t));
      packet->stream_index = i;
      packet->pts = packet->dts = av_rescale_q(at, AVRational{1, rate}, out->streams[i]->time_base);
      packet->duration = av_rescale_q(kFrames, AVRational{1, rate}, out->streams[i]->time_base);
      ASSERT_GE(av_interleaved_write_frame(out, packet), 0);
    }
  av_packet_free(&packet);
  av_write_trailer(out);
  avio_closep(&out->pb);
  avformat_free_context(out);
}

// A file with two sound tracks (a film's languages, say) plays its first.
TEST_F(AudioFfmpeg, OfTwoSoundStreamsTheFirstPlays) {
  std::string path = file("two.mkv");
  write_two_streams(path, 48'000, 1.0, 1000, -7000);
  auto source = open(path);
  ASSERT_TRUE(source);
  auto got = take(*source, 0.25, 48'000, 4800);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](int16_t s) { return s == 1000; }))
      << got[0] << " " << got[1];
}

TEST_F(AudioFfmpeg, ReadsTheFormatsLibsndfileDoesNot) {
  struct Case {
    const char* name;
    const char* codec;
    int rate;
    bool video;  // a picture stream comes before the sound
  };
  const Case cases[] = {
      {"song.m4a", "aac", 44'100, false},
      {"song.webm", "libopus", 48'000, false},
      {"song.wma", "wmav2", 44'100, false},
      {"clip.mkv", "aac", 44'100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = file(c.name), why;
    write_media(path, c.codec, c.rate, tone(c.rate, 2, 1000), c.video);
    EXPECT_EQ(host::open_sndfile(path, why), nullptr);
    auto source = open(path);
    ASSERT_TRUE(source);
    // Half a second at the card's rate, from 0.5 s on.
    auto got = take(*source, 0.5, 21'739, 21'739 / 2);
    int rises = 0;
    for (size_t i = 2; i < got.size(); i += 2) rises += got[i - 2] < 0 && got[i] >= 0;
    EXPECT_NEAR(rises, 500, 2);
    EXPECT_NEAR(peak(got, 0), 16000, 1600);
    EXPECT_NEAR(peak(got, 1), 8000, 800);
  }
}

// The frames at a machine time are the file's frames of that time: at the
// first request, when a request continues, jumps ahead and goes back. A
// 997 Hz tone shows a frame's offset as a phase the codec's error does not
// hide.
TEST_F(AudioFfmpeg, SeeksLandOnTheFrameAskedFor) {
  constexpr int kRate = 44'100;
  auto signal = tone(kRate, 4, 997);
  write_wav(file("tone.wav"), kRate, 2, signal);
  write_media(file("tone.m4a"), "aac", kRate, signal);
  auto wav = open(file("tone.wav")), m4a = open(file("tone.m4a"));
  for (double at : {0.3, 0.3 + 512.0 / kRate, 0.35, 2.7, 1.1, 0.0}) {
    SCOPED_TRACE(at);
    auto expected = take(*wav, at, kRate, 512);
    EXPECT_LT(rms_difference(take(*m4a, at, kRate, 512), expected), 16000 * 0.05);
  }
}

// --loop and the end behave alike for libsndfile's and FFmpeg's files; the
// end is told right after the last frame has been handed out.
TEST_F(AudioFfmpeg, EndAndLoopAsForAnyFile) {
  constexpr int kRate = 44'100;
  auto signal = tone(kRate, 1, 441);
  write_wav(file("second.wav"), kRate, 2, signal);
  write_media(file("second.m4a"), "aac", kRate, signal);
  for (const char* name : {"second.wav", "second.m4a"}) {
    SCOPED_TRACE(name);
    auto once = open(file(name));
    take(*once, 0.5, kRate, kRate * 49 / 100);  // to 10 ms before the end
    EXPECT_FALSE(once->ended());
    auto last = take(*once, 0.99, kRate, kRate / 100);  // the last 10 ms
    EXPECT_GT(peak(last, 0), 8000);
    EXPECT_TRUE(once->ended());
    EXPECT_EQ(peak(take(*once, 1.5, kRate, 1000), 0), 0);
    EXPECT_TRUE(once->ended());

    auto looped = open(file(name), true);
    auto again = take(*looped, 1.2, kRate, 1000);
    EXPECT_FALSE(looped->ended());
    EXPECT_LT(rms_difference(again, take(*looped, 0.2, kRate, 1000)), 16000 * 0.05);
    EXPECT_GT(peak(take(*looped, 5.5, kRate, 1000), 0), 15000);
    EXPECT_FALSE(looped->ended());
  }
}

TEST_F(AudioFfmpeg, AFileNeitherDecodesIsNamedPlainly) {
  std::ofstream(file("noise.m4a"), std::ios::binary) << std::string(4096, '\x5a');
  fs::create_directories(file("album.flac"));
  struct Case {
    const char* name;
    const char* says;
  };
  for (Case c : {Case{"noise.m4a", "not a sound or video file with audio"}, Case{"album.flac", "is a folder"},
                 Case{"missing.m4a", "No such file"}}) {
    std::string message;
    EXPECT_EQ(host::make_audio_source(file(c.name), false, message), nullptr);
    EXPECT_NE(message.find(file(c.name)), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

}  // namespace
