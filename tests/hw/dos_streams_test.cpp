/*
 * Checks the read-only file streams on top of DOS handles: end of file, seeking, item counts, open
 * modes and running out of handles. The fixture writes three files into a temporary host folder
 * and boots a machine whose drive C: shows it, so the tests open them by bare name. File contents
 * are chosen so that each byte read can be checked against its position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_fixture.h"
#include "hw/dos.h"

namespace {

using dos_test::HostFolder;

// 2000 bytes, each its offset modulo 251, so a byte shows where it came from.
std::string pattern_bytes() {
  std::string s;
  // With 251, a read that is off by a round block size shows up: offset 0 holds 0, but 256 holds 5
  // and 512 holds 10.
  for (int i = 0; i < 2000; ++i) s += static_cast<char>(i % 251);
  return s;
}

class DosStreams : public HostFolder {
 protected:
  // The base SetUp has to come first, as it creates the folder that put() writes into and boot()
  // mounts.
  void SetUp() override {
    HostFolder::SetUp();
    put("AB.TXT", "AB");
    put("EMPTY.TXT", "");
    put("big.bin", pattern_bytes());
    boot();
  }
};

TEST_F(DosStreams, EndOfFileIsKnownOnlyAfterAReadRanIntoIt) {
  hw::DosFile* f = hw::dos_fopen("ab.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(hw::dos_getc(f), 'A');
  EXPECT_EQ(hw::dos_getc(f), 'B');
  EXPECT_EQ(hw::dos_feof(f), 0);  // the last byte was read, the end not yet met
  EXPECT_EQ(hw::dos_getc(f), -1);
  EXPECT_NE(hw::dos_feof(f), 0);
  EXPECT_EQ(hw::dos_getc(f), -1);
  EXPECT_NE(hw::dos_feof(f), 0);
  // A successful seek also clears the end-of-file state.
  EXPECT_EQ(hw::dos_fseek(f, 1, 0), 0);
  EXPECT_EQ(hw::dos_feof(f), 0);
  EXPECT_EQ(hw::dos_getc(f), 'B');
  EXPECT_EQ(hw::dos_fclose(f), 0);

  hw::DosFile* empty = hw::dos_fopen("EMPTY.TXT", "r");
  ASSERT_NE(empty, nullptr);
  // Even an empty file isn't at its end until a read has failed.
  EXPECT_EQ(hw::dos_feof(empty), 0);
  EXPECT_EQ(hw::dos_getc(empty), -1);
  EXPECT_NE(hw::dos_feof(empty), 0);
  hw::dos_fclose(empty);
}

TEST_F(DosStreams, BytesAboveTheAsciiRangeAreNotTheEnd) {
  put("ff.bin", std::string("\xFF\x80", 2));
  hw::DosFile* f = hw::dos_fopen("FF.BIN", "rb");
  // The byte must come back as 255; sign-extended, it would be -1 and look like the end of the
  // file.
  EXPECT_EQ(hw::dos_getc(f), 0xFF);
  EXPECT_EQ(hw::dos_getc(f), 0x80);
  EXPECT_EQ(hw::dos_feof(f), 0);
  hw::dos_fclose(f);
}

TEST_F(DosStreams, SeekAndTellAcrossTheBuffer) {
  hw::DosFile* f = hw::dos_fopen("BIG.BIN", "rb");
  ASSERT_NE(f, nullptr);
  struct Step {
    int32_t offset;
    int origin;
    int32_t position;  // where the stream stands afterwards
  };
  // Origins 0, 1 and 2 count from the start, the current position and the end. The steps run on
  // one stream, and the byte read after each moves it on by one: after 801 it stands at 802, so 3
  // more gives 805.
  const Step steps[] = {
      {10, 0, 10},     // inside the first buffer
      {1500, 0, 1500}, // beyond it
      {-700, 1, 801},  // from 1501, behind the byte just read
      {3, 1, 805},
      {-1, 2, 1999},
      {0, 2, 2000},
      {5, 0, 5},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(hw::dos_fseek(f, s.offset, s.origin), 0) << s.offset;
    EXPECT_EQ(hw::dos_ftell(f), s.position);
    // Position 2000 is a valid place to seek to, but there is no byte there, so the read gives -1.
    int expected = s.position < 2000 ? s.position % 251 : -1;
    EXPECT_EQ(hw::dos_getc(f), expected) << s.position;
  }
  EXPECT_EQ(hw::dos_fseek(f, -10, 0), -1);
  EXPECT_EQ(hw::dos_fseek(f, 0, 7), -1);
  // The last good step went to 5 and read one byte.
  EXPECT_EQ(hw::dos_ftell(f), 6);  // failed seeks move nothing
  hw::dos_fclose(f);
}

TEST_F(DosStreams, FreadCountsWholeItems) {
  hw::DosFile* f = hw::dos_fopen("BIG.BIN", "rb");
  std::string expected = pattern_bytes();
  // Has room for the largest request below, 300 items of 7 bytes.
  std::vector<char> buf(2100);
  ASSERT_EQ(hw::dos_fseek(f, 300, 0), 0);
  EXPECT_EQ(hw::dos_fread(buf.data(), 1, 1000, f), 1000u);
  EXPECT_EQ(std::string(buf.data(), 1000), expected.substr(300, 1000));
  EXPECT_EQ(hw::dos_ftell(f), 1300);
  EXPECT_EQ(hw::dos_feof(f), 0);
  // 700 bytes are left: 100 items of 7, and the end is met.
  EXPECT_EQ(hw::dos_fread(buf.data(), 7, 300, f), 100u);
  EXPECT_EQ(std::string(buf.data(), 700), expected.substr(1300, 700));
  EXPECT_NE(hw::dos_feof(f), 0);
  EXPECT_EQ(hw::dos_fread(buf.data(), 1, 10, f), 0u);
  hw::dos_fclose(f);
}

TEST_F(DosStreams, OpensForReadingOnly) {
  // Writing, appending and updating are all refused, with or without the b.
  const char* refused[] = {"w", "wb", "a", "r+", "rb+", ""};
  for (const char* mode : refused) EXPECT_EQ(hw::dos_fopen("AB.TXT", mode), nullptr) << mode;
  EXPECT_EQ(hw::dos_fopen("NOSUCH.TXT", "rb"), nullptr);
  hw::DosFile* text = hw::dos_fopen("AB.TXT", "r");
  ASSERT_NE(text, nullptr);
  hw::dos_fclose(text);
}

TEST_F(DosStreams, RunsOutWithTheHandles) {
  std::vector<hw::DosFile*> files;
  // Takes every file handle, one per stream, so the next open has to fail.
  for (int i = hw::kDosFirstFileHandle; i < hw::kDosMaxHandles; ++i) files.push_back(hw::dos_fopen("AB.TXT", "rb"));
  for (hw::DosFile* f : files) EXPECT_NE(f, nullptr);
  EXPECT_EQ(hw::dos_fopen("AB.TXT", "rb"), nullptr);
  // Closing one stream must give its handle back, or the open below would fail too.
  hw::dos_fclose(files[3]);
  hw::DosFile* again = hw::dos_fopen("AB.TXT", "rb");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(hw::dos_getc(again), 'A');
}

TEST_F(DosStreams, ClosedOrNullStreamsAreHarmless) {
  hw::DosFile* f = hw::dos_fopen("AB.TXT", "rb");
  EXPECT_EQ(hw::dos_fclose(f), 0);
  // A second close has to recognise a stream that is already closed and report -1.
  EXPECT_EQ(hw::dos_fclose(f), -1);
  EXPECT_EQ(hw::dos_getc(nullptr), -1);
  // A null stream counts as being at its end, so a loop that reads until feof stops.
  EXPECT_NE(hw::dos_feof(nullptr), 0);
  EXPECT_EQ(hw::dos_ftell(nullptr), -1);
  EXPECT_EQ(hw::dos_fseek(nullptr, 0, 0), -1);
}

}  // namespace
