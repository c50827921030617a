/*
 * Writes small sound files with known samples into a temporary folder, opens them as sources and
 * checks what comes back for a given time, rate and channel count. The fixture writes a stereo
 * ramp at 8000 Hz before each of its tests, and the same ramp function builds both that file and
 * the frames expected from it, so reads at the file's own rate are compared sample for sample.
 * Where resampling or MP3 coding changes the samples, the tests count zero crossings or check
 * levels within a tolerance instead. The last test covers the message for a file that cannot be
 * opened.
 */
#include "host/file_source.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "host/audio.h"
#include "source_reading.h"
#include "temp_folder.h"
#include "wav_file.h"

namespace {

using hw::Nanos;
using source_reading::make;
using source_reading::take;
using wav_file::write_wav;

// The caller passes only the sample subtype; the container, one channel and 22050 Hz are set here.
// A failed ASSERT leaves just this helper, so the calling test goes on and meets the missing file
// when it opens it.
void write_float_wav(const std::string& path, int format, const std::vector<double>& samples) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_write_double(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

// Frame i of the file fixture: left rises, right falls.
int16_t ramp_left(int i) { return static_cast<int16_t>(i * 30 - 15000); }
// The two channels are each other's negative, so swapped channels show up as well as shifted
// frames. Frame 100 is -12000 on the left and 12000 on the right; the last one, 999, is 14970 and
// -14970, still within 16 bits.
int16_t ramp_right(int i) { return static_cast<int16_t>(15000 - i * 30); }

// Interleaved left and right for `count` frames from frame `from`. Frames at or past `total` are
// zeros, which lets one call describe a read that runs over the file's end.
std::vector<int16_t> ramp(int from, int count, int total) {
  std::vector<int16_t> v;
  for (int i = from; i < from + count; ++i) {
    bool in_file = i < total;
    v.push_back(in_file ? ramp_left(i) : 0);
    v.push_back(in_file ? ramp_right(i) : 0);
  }
  return v;
}

// ---- files ----------------------------------------------------------------

class AudioFile : public ::testing::Test {
 protected:
  static constexpr int kRate = 8000;
  static constexpr int kFrames = 1000;
  void SetUp() override { write_wav(path_, kRate, 2, ramp(0, kFrames, kFrames)); }
  // At 8000 Hz a frame lasts exactly 125,000 ns, so the division leaves no remainder and each time
  // falls right on its frame: frame 100 is at 12,500,000 ns.
  static Nanos at_frame(int frame) { return static_cast<Nanos>(frame) * hw::kNanosPerSecond / kRate; }
  // Must stay declared before path_, whose initializer calls it; members are initialized in order
  // of declaration.
  test_files::TempFolder dir_;
  std::string path_ = dir_.file("ramp.wav");
};

// At the file's own rate nothing is resampled: the frames come out as they
// are, the frame asked for at time t being t x rate.
TEST_F(AudioFile, GivesTheFramesOfTheirTime) {
  // One source serves all four reads, so each of them starts from the position the one before left
  // behind.
  auto file = make("file:" + path_);
  EXPECT_EQ(take(*file, 0, kRate, 100), ramp(0, 100, kFrames));
  EXPECT_EQ(take(*file, at_frame(100), kRate, 50), ramp(100, 50, kFrames));   // continues
  EXPECT_EQ(take(*file, at_frame(400), kRate, 50), ramp(400, 50, kFrames));   // a gap
  EXPECT_EQ(take(*file, at_frame(20), kRate, 50), ramp(20, 50, kFrames));     // back
  auto plain = make(path_);  // a plain path is a file too
  EXPECT_EQ(take(*plain, at_frame(7), kRate, 10), ramp(7, 10, kFrames));
}

TEST_F(AudioFile, SilentAfterTheEndUnlessLooped) {
  auto once = make("file:" + path_, false);
  // Frames 950 to 999 are the file's last 50; the other 50 of the answer are zeros.
  EXPECT_EQ(take(*once, at_frame(950), kRate, 100), ramp(950, 100, kFrames));
  EXPECT_EQ(take(*once, at_frame(5 * kFrames + 3), kRate, 20), ramp(kFrames, 20, kFrames));

  auto looped = make("file:" + path_, true);
  auto across = take(*looped, at_frame(950), kRate, 100);
  auto expected = ramp(950, 50, kFrames);
  auto start_again = ramp(0, 50, kFrames);
  expected.insert(expected.end(), start_again.begin(), start_again.end());
  EXPECT_EQ(across, expected);
  // Frame 5003 lies in the sixth pass over 1000 frames, at 5003 mod 1000 = 3.
  EXPECT_EQ(take(*looped, at_frame(5 * kFrames + 3), kRate, 20), ramp(3, 20, kFrames));
}

TEST_F(AudioFile, MonoFileFeedsBothChannels) {
  std::vector<int16_t> mono;
  for (int i = 0; i < 100; ++i) mono.push_back(ramp_left(i));
  std::string path = dir_.file("mono.wav");
  write_wav(path, kRate, 1, mono);
  auto file = make(path);
  auto frames = take(*file, 0, kRate, 100);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(frames[2 * i], mono[i]);
    ASSERT_EQ(frames[2 * i + 1], mono[i]);
  }
}

// An MP3's Info frame may claim any number of frames; four billion of
// them (years of sound) is no length to plan a run by, and telling it must
// not overflow. The file still plays.
TEST_F(AudioFile, AClaimedLengthBeyondReasonIsUnknown) {
  SF_INFO info{};
  info.samplerate = 44'100;
  info.channels = 2;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  std::string path = dir_.file("long.mp3");
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) GTEST_SKIP() << "this libsndfile writes no MP3: " << sf_strerror(nullptr);
  // One second of both channels interleaved. sf_write_short counts single samples, not frames, so
  // it takes the whole size.
  std::vector<int16_t> tone(2 * 44'100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  sf_write_short(f, tone.data(), static_cast<sf_count_t>(tone.size()));
  sf_close(f);
  std::string bytes;
  {
    // The inner block closes the reader before the same path is written again below.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  size_t tag = bytes.find("Info");
  if (tag == std::string::npos) tag = bytes.find("Xing");
  ASSERT_NE(tag, std::string::npos) << "no Info frame to patch";
  // Four flag bytes follow the four-letter tag, high byte first; the lowest bit of the last one
  // says that a frame count comes next, in bytes 8 to 11.
  ASSERT_TRUE(bytes[tag + 7] & 1) << "the Info frame holds no frame count";
  // The count becomes 4,294,967,295. At 1152 samples a frame that is about 4.9e12 samples, and
  // multiplying by a billion for nanoseconds would no longer fit in 64 bits.
  for (int i = 8; i < 12; ++i) bytes[tag + i] = '\xff';
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened below.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  std::string message;
  auto file = host::FileSource::open(path, false, message);
  ASSERT_TRUE(file) << message;
  EXPECT_EQ(file->length(), std::nullopt);
  // Reads 0.2 s into the one second of tone. MP3 is lossy, so only a clearly audible level is
  // asked for, not exact samples.
  auto got = take(*file, 200'000'000, 44'100, 1024);
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](int16_t s) { return std::abs(s) > 1000; }));
}

TEST_F(AudioFile, ResampledToTheCardsRate) {
  constexpr int kFileRate = 44'100;
  std::vector<int16_t> sine;
  for (int i = 0; i < kFileRate; ++i)
    sine.push_back(static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * 1000.0 * i / kFileRate)));
  std::string path = dir_.file("sine.wav");
  write_wav(path, kFileRate, 1, sine);
  auto file = make(path);
  // 10,869 frames at 21,739 a second are half a second, in which a 1000 Hz tone rises through zero
  // about 500 times. A wrong ratio would change that count.
  auto frames = take(*file, 0, 21'739, 21'739 / 2);
  int rises = 0, peak = 0;
  // Steps over the left channel only, comparing each sample with the one a frame earlier.
  for (size_t i = 2; i < frames.size(); i += 2) {
    rises += frames[i - 2] < 0 && frames[i] >= 0;
    peak = std::max(peak, int{frames[i]});
  }
  EXPECT_NEAR(rises, 500, 2);
  EXPECT_NEAR(peak, 16000, 500);
}


// Float files hold -1.0..1.0; the card must hear them as loud as the same
// sound in 16-bit samples, not as the few lowest steps.
TEST(AudioFloatFile, ReadAtFullScale) {
  test_files::TempFolder dir;
  std::vector<double> half_up_half_down;
  for (int i = 0; i < 2205; ++i) half_up_half_down.push_back(i % 2 ? -0.5 : 0.5);
  for (int format : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
    SCOPED_TRACE(format);
    std::string path = dir.file("float.wav");
    write_float_wav(path, format, half_up_half_down);
    auto source = make(path);
    ASSERT_TRUE(source);
    // Read at the file's own rate: the samples change sign at every frame, the highest pitch this
    // rate can hold, and a resampling filter could weaken it. Half of full scale is 0.5 x 32768 =
    // 16384.
    auto frames = take(*source, 0, 22050, 1000, 1);
    auto [lo, hi] = std::minmax_element(frames.begin() + 10, frames.end() - 10);
    EXPECT_NEAR(*hi, 16384, 200);
    EXPECT_NEAR(*lo, -16384, 200);
  }
}

TEST(AudioFileErrors, MissingFileReadsWithoutLibraryWords) {
  std::string message;
  EXPECT_EQ(host::make_audio_source("/nonexistent/x.wav", false, message), nullptr);
  EXPECT_EQ(message, "cannot read audio file '/nonexistent/x.wav': No such file or directory");
}

}  // namespace
