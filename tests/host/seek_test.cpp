#include "host/seek.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host/file_source.h"
#include "host/list_source.h"
#include "source_reading.h"
#include "temp_folder.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;
using hw::Nanos;
using source_reading::take;
using wav_file::write_wav;

// ---- seeking ---------------------------------------------------------------

// A file whose frame f holds 1 + f (0 is the silence outside it), 3 s at 8 kHz.
constexpr int kSeekRate = 8000;
constexpr Nanos kSecond = hw::kNanosPerSecond;
void write_counting_wav(const std::string& path, int seconds) {
  std::vector<int16_t> v;
  for (int f = 0; f < seconds * kSeekRate; ++f) v.push_back(static_cast<int16_t>(1 + f));
  write_wav(path, kSeekRate, 1, v);
}

// The frames of machine time [0, until) in requests of `chunk` frames.
std::vector<int16_t> read_in_chunks(hw::InputJack& jack, Nanos until, size_t chunk) {
  std::vector<int16_t> all;
  int64_t end = until * kSeekRate / kSecond;
  for (int64_t f = 0; f < end; f += static_cast<int64_t>(chunk)) {
    auto got = take(jack, f * kSecond / kSeekRate, kSeekRate, std::min<size_t>(chunk, static_cast<size_t>(end - f)), 1);
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

// Plugs of one file that follow one plan jump at the same machine time,
// however their requests fall: on by a second at 0.5 s, back by two at
// 1.25 s, where the second before the file's start is silence.
TEST(SeekPlan, PlugsOfOneFileJumpAtTheSameMachineTime) {
  test_files::TempFolder dir;
  write_counting_wav(dir.file("count.wav"), 3);
  auto plan = std::make_shared<host::SeekPlan>();
  plan->shift_from(kSecond / 2, kSecond);
  plan->shift_from(kSecond * 5 / 4, -kSecond);
  std::vector<int16_t> expected;
  for (int f = 0; f < 2 * kSeekRate; ++f) {
    int source = f < 4000 ? f : f < 10000 ? f + kSeekRate : f - kSeekRate;
    expected.push_back(static_cast<int16_t>(source < 0 ? 0 : 1 + source));
  }
  for (size_t chunk : {100, 37, 1}) {
    SCOPED_TRACE(chunk);
    std::string message;
    auto file = host::FileSource::open(dir.file("count.wav"), false, message);
    ASSERT_TRUE(file) << message;
    ASSERT_TRUE(file->follow(plan));
    auto got = read_in_chunks(*file, 2 * kSecond, chunk);
    ASSERT_EQ(got.size(), expected.size());
    auto differ = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_EQ(differ.first, got.end()) << "frame " << differ.first - got.begin() << ": " << *differ.first
                                       << " for " << *differ.second;
  }
  EXPECT_EQ(plan->shift_at(kSecond / 2 - 1), 0);
  EXPECT_EQ(plan->shift_at(kSecond), kSecond);
  EXPECT_EQ(plan->shift_at(10 * kSecond), -kSecond);
}

// The place is where the samples handed out end, shifted, within the file
// being played; for a list, the file too, as soon as a seek takes it there.
TEST(SeekPlan, ThePlaceFollowsWhatWasHandedOut) {
  test_files::TempFolder dir;
  write_counting_wav(dir.file("a.wav"), 2);
  write_counting_wav(dir.file("b.wav"), 3);
  std::string message;
  auto file = host::FileSource::open(dir.file("a.wav"), false, message);
  auto looped = host::FileSource::open(dir.file("a.wav"), true, message);
  auto list = host::ListSource::open({dir.file("a.wav"), dir.file("b.wav")}, false, message);
  ASSERT_TRUE(file && looped && list) << message;
  auto plan = std::make_shared<host::SeekPlan>();
  for (host::AudioSource* source : std::initializer_list<host::AudioSource*>{file.get(), looped.get(), list.get()}) {
    ASSERT_TRUE(source->follow(plan));
    take(*source, 0, kSeekRate, kSeekRate * 3 / 2, 1);
  }
  struct Want {
    const host::AudioSource* source;
    Nanos shift, at, length;
    const char* playing;
  };
  const Want wants[] = {
      {file.get(), 0, 3 * kSecond / 2, 2 * kSecond, ""},
      {file.get(), kSecond, 2 * kSecond, 2 * kSecond, ""},     // at the end, no further
      {looped.get(), kSecond, kSecond / 2, 2 * kSecond, ""},  // the next round
      {list.get(), 0, 3 * kSecond / 2, 2 * kSecond, "a.wav"},
      {list.get(), kSecond, kSecond / 2, 3 * kSecond, "b.wav"},
  };
  for (const Want& w : wants) {
    plan->shift_from(3 * kSecond / 2, w.shift);
    auto place = w.source->place();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->handed, 3 * kSecond / 2);
    EXPECT_EQ(place->at, w.at) << w.playing << " shifted " << w.shift;
    EXPECT_EQ(place->length, w.length) << w.playing;
    EXPECT_EQ(fs::path(w.source->now_playing()).filename(), w.playing);
  }
  // The list's next request plays b.wav from its 0.5 s on.
  EXPECT_EQ(take(*list, 3 * kSecond / 2, kSeekRate, 1, 1).front(), 1 + kSeekRate / 2);
  for (const char* other : {"tone:440", "demo", "silence"}) {
    auto source = host::make_audio_source(other, false, message);
    EXPECT_FALSE(source->follow(plan)) << other;
    EXPECT_FALSE(source->place()) << other;
  }
}

}  // namespace
