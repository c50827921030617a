#include "host/list_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "source_reading.h"
#include "temp_folder.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;
using source_reading::take;
using wav_file::write_wav;

// ---- a list of files ------------------------------------------------------

// Three files of one value each, as one source: each at its own time,
// split at the frame where the one before ends, and --loop starting the
// list again.
TEST(AudioList, PlaysTheFilesInTurn) {
  test_files::TempFolder dir;
  constexpr int kRate = 8000;
  struct Part {
    const char* name;
    int frames;
    int16_t value;
  };
  const Part parts[] = {{"a.wav", 4000, 1000}, {"b.wav", 2000, 2000}, {"c.wav", 3200, 3000}};
  std::vector<std::string> paths;
  for (const Part& p : parts) {
    paths.push_back(dir.file(p.name));
    write_wav(paths.back(), kRate, 1, std::vector<int16_t>(static_cast<size_t>(p.frames), p.value));
  }
  std::string message;
  auto once = host::ListSource::open(paths, false, message);
  auto looped = host::ListSource::open(paths, true, message);
  ASSERT_TRUE(once && looped) << message;
  EXPECT_EQ(once->length(), hw::Nanos{9200} * hw::kNanosPerSecond / kRate);
  EXPECT_EQ(looped->length(), std::nullopt);
  EXPECT_EQ(once->own_rate(), kRate);
  struct Ask {
    int frame;          // at the files' rate
    int16_t first, last;  // of 100 frames
    const char* playing;
  };
  const Ask asks[] = {
      {0, 1000, 1000, "a.wav"},     {3950, 1000, 2000, "b.wav"}, {5990, 2000, 3000, "c.wav"},
      {9150, 3000, 0, "c.wav"},
  };
  for (const Ask& a : asks) {
    auto got = take(*once, hw::Nanos{a.frame} * hw::kNanosPerSecond / kRate, kRate, 100, 1);
    EXPECT_EQ(got.front(), a.first) << a.frame;
    EXPECT_EQ(got.back(), a.last) << a.frame;
    EXPECT_EQ(fs::path(once->now_playing()).filename(), a.playing) << a.frame;
  }
  EXPECT_TRUE(once->ended());
  // The boundary is the frame where the first file ends.
  auto across = take(*once, hw::Nanos{3950} * hw::kNanosPerSecond / kRate, kRate, 100, 1);
  EXPECT_EQ(std::count(across.begin(), across.end(), int16_t{1000}), 50);
  EXPECT_FALSE(once->ended());
  auto again = take(*looped, hw::Nanos{9200 + 4010} * hw::kNanosPerSecond / kRate, kRate, 100, 1);
  EXPECT_EQ(again.front(), 2000);
  EXPECT_EQ(fs::path(looped->now_playing()).filename(), "b.wav");
  EXPECT_FALSE(looped->ended());

  paths.insert(paths.begin() + 1, dir.file("missing.wav"));
  EXPECT_EQ(host::ListSource::open(paths, false, message), nullptr);
  EXPECT_NE(message.find("missing.wav"), std::string::npos) << message;
}

}  // namespace
