// The INI reader and the settings rules, over small INI files with CR LF
// line ends read through DOS.
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "config/ini.h"
#include "config/settings.h"
#include "case_name.h"
#include "program/startup_machine.h"

namespace startup_test {
namespace {

using korval::Settings;
using korval::settings;

// Base of the INI tests: it runs the reader on an emulated machine where drive D: holds the
// fixture files and drive C: takes the files a test writes for itself. The helpers leave their
// outcome in the global settings, so a test must look at it or copy it before the next read.
class IniTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The drive goes into config before power_on(), so the machine already has it when it starts.
    config.drives.push_back(hw::DriveConfig{'D', std::string(KORVAL_TEST_FIXTURES) + "/ini", false});
    power_on();
  }

  // read_ini_settings on `path`; the settings it leaves.
  int16_t read(const char* path) {
    // Starting from the defaults makes every read independent of the one before. The path goes in
    // afterwards, so that settings_defaults() cannot overwrite it.
    korval::settings_defaults();
    korval::copy_text(settings.ini_file, korval::kPathSize, path);
    return korval::read_ini_settings();
  }

  // One key line in a [KORVAL] section of a file of our own.
  int16_t read_line_of(const std::string& line) {
    // The section header comes first because a file without its section is refused with result 2
    // and no key is applied. The reader sees the same CR LF line ends as in a DOS file.
    write_file("ONE.INI", "[KORVAL]\r\n" + line + "\r\n");
    return read("C:\\ONE.INI");
  }
};

struct FixtureCase {
  const char* file;
  // What read_ini_settings returns: 1 when the file is missing, 2 when the section is not found, 0
  // when the section was read.
  int16_t result;
  // Applies to a set of defaults only the fields the file should change; an empty body means that
  // nothing changes. It is a plain function pointer, so the lambdas in the tables must not capture
  // anything.
  void (*expect)(Settings&);
};

// GoogleTest runs one test for each parameter, with a fresh fixture object and SetUp(), so every
// file meets a newly started machine.
class IniFixtures : public IniTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(IniFixtures, GiveTheirSettings) {
  const FixtureCase& c = GetParam();
  std::string path = std::string("D:\\") + c.file;
  // An EXPECT, so the comparison below also runs for results 1 and 2 and shows that a refused file
  // leaves the defaults in place.
  EXPECT_EQ(read(path.c_str()), c.result);
  // settings is a single global, so the result has to be copied out before settings_defaults()
  // overwrites it to build the expected side.
  Settings actual = settings;
  korval::settings_defaults();
  // The expected side gets the same path, so ini_file cannot make the two texts differ.
  korval::copy_text(settings.ini_file, korval::kPathSize, path.c_str());
  Settings expected = settings;
  c.expect(expected);
  // Comparing the whole text also catches a key that changes a field it should leave alone.
  EXPECT_EQ(settings_text(actual), settings_text(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Reader, IniFixtures,
    ::testing::Values(
        FixtureCase{"MISSING.INI", 1, [](Settings&) {}},
        FixtureCase{"NOSECT.INI", 2, [](Settings&) {}},
        FixtureCase{"SEPARATE.INI", 0,
                    [](Settings& s) { s.bar_colour = 12, s.palette_shift = -20, s.scroll_pixels = 3, s.switch_seconds = 30; }},
        FixtureCase{"SPACES.INI", 0,
                    [](Settings& s) {
                      std::strcpy(s.bitmap_file, "MEINBILD.GIF");
                      s.trace_red = 630;
                    }},
        FixtureCase{"COMMENTS.INI", 0, [](Settings& s) { s.bar_colour = 12, s.stereo = 1, s.colour_cycle = 1; }},
        FixtureCase{"LATER.INI", 0, [](Settings& s) { s.bar_colour = 3, s.palette_shift = 5; }},
        FixtureCase{"TWICE.INI", 0, [](Settings& s) { s.bar_colour = 3; }},
        FixtureCase{"THROUGH.INI", 0,
                    [](Settings& s) {
                      s.display_mode = korval::MODE_PANEL;
                      std::strcpy(s.bitmap_file, "C");
                    }},
        FixtureCase{"HEADER1.INI", 0, [](Settings& s) { s.bar_colour = 4; }},
        FixtureCase{"HEADER2.INI", 0, [](Settings& s) { s.bar_colour = 5; }},
        FixtureCase{"LFKEYS.INI", 0, [](Settings& s) { s.bar_colour = 12; }},
        FixtureCase{"LFONLY.INI", 0, [](Settings&) {}},
        FixtureCase{"NOEND.INI", 0, [](Settings& s) { s.bar_colour = 12; }},
        FixtureCase{"ALLKEYS.INI", 0, [](Settings& s) {
                      s.sb_port = 0x240, s.sb_irq = 7, s.sb_dma = 3;
                      // Naming a port, IRQ or DMA channel outright switches off the detection of
                      // that value.
                      s.detect_port = s.detect_irq = s.detect_dma = 0;
                      s.stereo = 1;
                      std::strcpy(s.font_file, "MEINE.FNT");
                      std::strcpy(s.bitmap_file, "BILD.GIF");
                      s.bar_colour = 200, s.colour_cycle = 1, s.switch_seconds = 20;
                      s.trace_red = 10, s.trace_green = 20, s.trace_blue = 30;
                      s.display_mode = korval::MODE_SPECTRUMANALYSER, s.fft_points = 256;
                      s.palette_shift = -10, s.sample_rate = 11025, s.scope_lines = 1;
                      s.scroll_pixels = 2, s.hold_on_error = 0, s.scan_gif = 0, s.find_colour = 0;
                    }}),
    [](const auto& info) {
      // GoogleTest allows no dots in test names, so only the part before the dot is kept:
      // MISSING.INI becomes MISSING. Two fixtures must not share that part, since names have to be
      // unique.
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

struct RuleCase {
  // The key line without its CR LF, which read_line_of adds.
  const char* line;
  void (*expect)(Settings&);
};

class IniRules : public IniTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(IniRules, ApplyToTheirFields) {
  const RuleCase& c = GetParam();
  // The result is 0 even for values that make no sense, such as SBBASE=XYZ: a bad value ends in a
  // fallback, not in an error.
  EXPECT_EQ(read_line_of(c.line), 0);
  Settings actual = settings;
  korval::settings_defaults();
  korval::copy_text(settings.ini_file, korval::kPathSize, "C:\\ONE.INI");
  Settings expected = settings;
  c.expect(expected);
  EXPECT_EQ(settings_text(actual), settings_text(expected)) << c.line;
}

// Port and IRQ numbers are read as hexadecimal, so SBIRQ=10 gives 16. FARBE wraps to 16 bits:
// 70000 - 65536 = 4464. Unusable values fall back, as SBBASE=XYZ to 0x220 and POINTS=ABC to 64,
// but a bad port does not turn detection back on. RGB sets only as many colours as it has values
// and ignores those after the third. POINTS=100 and MODE=7 are stored unchanged.
INSTANTIATE_TEST_SUITE_P(
    Keys, IniRules,
    ::testing::Values(
        RuleCase{"SBBASE=240", [](Settings& s) { s.sb_port = 0x240, s.detect_port = 0; }},
        RuleCase{"SBBASE=detect", [](Settings& s) { s.sb_port = 0x220, s.detect_port = 1; }},
        RuleCase{"SBBASE=0", [](Settings& s) { s.sb_port = 0x220, s.detect_port = 0; }},
        RuleCase{"SBBASE=XYZ", [](Settings& s) { s.sb_port = 0x220, s.detect_port = 0; }},
        RuleCase{"SBBASE=", [](Settings& s) { s.sb_port = 0x220, s.detect_port = 0; }},
        RuleCase{"SBIRQ=7", [](Settings& s) { s.sb_irq = 7, s.detect_irq = 0; }},
        RuleCase{"SBIRQ=10", [](Settings& s) { s.sb_irq = 16, s.detect_irq = 0; }},
        RuleCase{"SBIRQ=A", [](Settings& s) { s.sb_irq = 5, s.detect_irq = 0; }},
        RuleCase{"SBDMA=0", [](Settings& s) { s.sb_dma = 1, s.detect_dma = 0; }},
        RuleCase{"SBDMA=3", [](Settings& s) { s.sb_dma = 3, s.detect_dma = 0; }},
        RuleCase{"SBDMA=DETECT", [](Settings& s) { s.sb_dma = 1, s.detect_dma = 1; }},
        RuleCase{"STEREO=YES", [](Settings& s) { s.stereo = 0; }},
        RuleCase{"STEREO=on", [](Settings& s) { s.stereo = 1; }},
        RuleCase{"STEREO=1", [](Settings& s) { s.stereo = 1; }},
        RuleCase{"FONTFILE=", [](Settings&) {}},
        RuleCase{"FONTFILE=fonts\\klein.fnt", [](Settings& s) { std::strcpy(s.font_file, "FONTS\\KLEIN.FNT"); }},
        RuleCase{"FARBE=70000", [](Settings& s) { s.bar_colour = 4464; }},
        RuleCase{"FARBE=-3x", [](Settings& s) { s.bar_colour = -3; }},
        RuleCase{"FARBMODUS=cycle", [](Settings& s) { s.colour_cycle = 1; }},
        RuleCase{"FARBMODUS=CYCLEN", [](Settings& s) { s.colour_cycle = 0; }},
        RuleCase{"UMSCHALT=-5", [](Settings& s) { s.switch_seconds = 0; }},
        RuleCase{"RGB=0,63", [](Settings& s) { s.trace_red = 0, s.trace_green = 63; }},
        RuleCase{"RGB=1,2,3,4,5", [](Settings& s) { s.trace_red = 1, s.trace_green = 2, s.trace_blue = 3; }},
        RuleCase{"RGB:5", [](Settings& s) { s.trace_red = 5; }},
        RuleCase{"MODE=2", [](Settings& s) { s.display_mode = korval::MODE_SPECTRUMANALYSER; }},
        RuleCase{"MODE=spectrumanalyser", [](Settings& s) { s.display_mode = korval::MODE_SPECTRUMANALYSER; }},
        RuleCase{"MODE=3DSPECT", [](Settings& s) { s.display_mode = korval::MODE_3DSPECT; }},
        RuleCase{"MODE=3DSPECTOGRAPH", [](Settings& s) { s.display_mode = korval::MODE_3DSPECTOGRAPH; }},
        RuleCase{"MODE=HAUPT", [](Settings& s) { s.display_mode = korval::MODE_HAUPT; }},
        RuleCase{"MODE=3", [](Settings& s) { s.display_mode = korval::MODE_PANEL; }},
        RuleCase{"MODE=7", [](Settings& s) { s.display_mode = 7; }},
        RuleCase{"MODE=X", [](Settings& s) { s.display_mode = korval::MODE_OSZILOSKOP; }},
        RuleCase{"POINTS=0", [](Settings& s) { s.fft_points = 64; }},
        RuleCase{"POINTS=ABC", [](Settings& s) { s.fft_points = 64; }},
        RuleCase{"POINTS=100", [](Settings& s) { s.fft_points = 100; }},
        RuleCase{"SAMPLERATE=44100", [](Settings& s) { s.sample_rate = 44100; }},
        RuleCase{"HOLDERROR=FALSE", [](Settings& s) { s.hold_on_error = 0; }},
        RuleCase{"SCANGIF=true", [](Settings& s) { s.scan_gif = 1; }},
        RuleCase{"FINDCOL=nein", [](Settings& s) { s.find_colour = 0; }}),
    [](const auto& info) { return test_names::case_name(info.param.line); });

// The shipped file promises that each commented-out key shows the value
// used when the key is missing: with every key switched on, the settings
// are the defaults.
TEST_F(IniTest, TheShippedFileShowsTheDefaults) {
  // Binary mode keeps the CR LF pairs on any host; the split below looks for them.
  std::ifstream shipped(std::string(KORVAL_BUILD_DATA_DIR) + "/KORVAL.INI", std::ios::binary);
  ASSERT_TRUE(shipped);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  std::string keys;
  int switched_on = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    // A last line without CR LF runs to the end of the text; at then lands past the end, which
    // stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 2;
    // Only a semicolon followed directly by a capital, with an equals sign later in the line,
    // counts as a switched-off key: ;FARBE=1 does, while "; FARBE=1" stays a comment. The cast is
    // needed because isupper is undefined for negative char values.
    bool key = line.size() > 1 && line[0] == ';' && std::isupper(static_cast<unsigned char>(line[1])) &&
               line.find('=') != std::string::npos;
    if (key) ++switched_on;
    keys += (key ? line.substr(1) : line) + "\r\n";
  }
  // Guards the filter above: a key line it failed to recognise would stay commented out, keep its
  // default and pass the comparison unnoticed. The number has to follow when a key is added to the
  // file.
  EXPECT_EQ(switched_on, 19);  // every INI key is shown
  write_file("ALL.INI", keys);
  // An ASSERT, because after a failed read the settings would simply be the defaults and the
  // comparison would prove little.
  ASSERT_EQ(read("C:\\ALL.INI"), 0);
  Settings actual = settings;
  korval::settings_defaults();
  korval::copy_text(settings.ini_file, korval::kPathSize, "C:\\ALL.INI");
  // SBBASE=DETECT also names the first port the search tries, where the
  // default leaves 0; detection replaces either.
  settings.sb_port = 0x220;
  EXPECT_EQ(settings_text(actual), settings_text(settings));
}

// The cut is silent: the result stays 0 and the first 79 of the 120 characters are kept.
TEST_F(IniTest, PathsAreCutTo79Characters) {
  std::string name(120, 'A');
  EXPECT_EQ(read_line_of("BITMAP=" + name), 0);
  EXPECT_EQ(std::string(settings.bitmap_file), std::string(79, 'A'));
}

TEST_F(IniTest, KeysLongerThanTheirBufferAreCutAndPassedOver) {
  // The 600 characters exceed both the key and the line buffer, so the reader meets this line in
  // pieces. FARBE on the next line shows that it finds its way back to the start of a line.
  write_file("LONG.INI", "[KORVAL]\r\n" + std::string(600, 'K') + "=1\r\nFARBE=9\r\n");
  EXPECT_EQ(read("C:\\LONG.INI"), 0);
  EXPECT_EQ(settings.bar_colour, 9);
}

// Opens a file of our own on drive C: for the reader's own routines.
class IniReader : public IniTest {
 protected:
  // The fixture keeps the handle and TearDown() closes it. A test that opens several files must
  // close the current one itself first, because the next open() overwrites the pointer.
  hw::DosFile* open(const std::string& bytes) {
    write_file("R.INI", bytes);
    file = hw::dos_fopen("C:\\R.INI", "rb");
    EXPECT_NE(file, nullptr);
    return file;
  }
  // The file is closed before the base class takes its turn, while the machine it belongs to is
  // still set up.
  void TearDown() override {
    if (file) hw::dos_fclose(file);
    IniTest::TearDown();
  }
  // Null whenever no file is open; TearDown() relies on this.
  hw::DosFile* file = nullptr;
  korval::KeyValues values{};
};

// find_key returns the number of values on the key's line, or -1 when it finds none. The cases
// show that case and blanks do not matter, that a semicolon ends the value, that an empty value
// still counts as one, and that a key may follow an earlier separator, as MODE does in
// NAME=MODE=3. A last line without a line end is not found.
TEST_F(IniReader, FindKeyCountsTheValues) {
  struct Case {
    const char* bytes;
    const char* key;
    // A set of characters, each of which splits on its own. With the colon among them, C:\PIC
    // falls into the two values C and \PIC; the comma is added only for lists such as RGB.
    const char* separators;
    int16_t result;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"KEY=VALUE\r\n", "key", "=:", 1, {"VALUE"}},
      {"KEY:VALUE\r\n", "KEY", "=:", 1, {"VALUE"}},
      {"KE Y = VAL UE\r\n", "KEY", "=:", 1, {"VALUE"}},
      {"KEY=\r\n", "KEY", "=:", 1, {""}},
      {"RGB=0,63,0\r\n", "RGB", "=:,", 3, {"0", "63", "0"}},
      {"X=C:\\PIC\r\n", "X", "=:", 2, {"C", "\\PIC"}},
      {"FARBE=12 ; Kommentar\r\n", "FARBE", "=:", 1, {"12"}},
      {"KEY\r\n\r\n; KEY=1\r\nKEY=2\r\n", "KEY", "=:", 1, {"2"}},
      {"NAME=MODE=3\r\n", "MODE", "=:", 1, {"3"}},
      {"KEY=1", "KEY", "=:", -1, {}},
      {"OTHER=1\r\n", "KEY", "=:", -1, {}},
  };
  for (const Case& c : cases) {
    open(c.bytes);
    EXPECT_EQ(korval::find_key(values, c.key, c.separators, file), c.result) << c.bytes;
    // Only the expected values are compared, so whatever an earlier case left in the later slots
    // of the shared buffer plays no part.
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(std::string(values.value[i]), c.values[i]) << c.bytes;
    hw::dos_fclose(file);
    // Without this, TearDown() would close the last file a second time.
    file = nullptr;
  }
}

TEST_F(IniReader, ALineOfMoreThan40ValuesKeepsTheFirst40) {
  std::string line = "V=";
  // Builds V=1,2,...,50, with CR LF instead of a comma after the last number.
  for (int i = 1; i <= 50; ++i) line += std::to_string(i) + (i < 50 ? "," : "\r\n");
  open(line);
  // The returned count is limited too: 50 values go in and 40 are reported, so a caller can loop
  // up to the result.
  EXPECT_EQ(korval::find_key(values, "V", "=,", file), korval::kIniMaxValues);
  EXPECT_EQ(std::string(values.value[0]), "1");
  EXPECT_EQ(std::string(values.value[39]), "40");
}

TEST_F(IniReader, AValueLongerThanItsBufferIsCut) {
  open("V=" + std::string(300, 'x') + "\r\n");
  EXPECT_EQ(korval::find_key(values, "V", "=", file), 1);
  EXPECT_EQ(std::string(values.value[0]), std::string(79, 'x'));
}

TEST_F(IniReader, ReadLineStopsAt254Characters) {
  std::string longer(300, 'a');
  open(longer + "\r\nnext\r\n");
  // read_line is passed no size, so the buffer must have the full kIniLineSize.
  char line[korval::kIniLineSize];
  korval::read_line(file, line);
  EXPECT_EQ(std::string(line), std::string(254, 'a'));
  korval::read_line(file, line);  // the 255th and 256th are lost
  // The other 44 characters of the same line come back as if they were a line of their own.
  EXPECT_EQ(std::string(line), std::string(300 - 256, 'a'));
  korval::read_line(file, line);
  // The line end was consumed with those 44 characters, so no empty line comes in between.
  EXPECT_EQ(std::string(line), "next");
}

// The test works in both directions: a header line may be longer than the section name or only a
// part of it, so "[KOR" matches as well. Of the words, ON and TRUE count in any case but YES does
// not, which is why STEREO=YES above gives 0.
TEST(IniText, EitherContains) {
  EXPECT_EQ(korval::either_contains("[KORVAL]", "[KORVAL] MEINE WERTE"), 1);
  EXPECT_EQ(korval::either_contains("[KORVAL]", "[KOR"), 1);
  EXPECT_EQ(korval::either_contains("[KORVAL]", "[KORVAL]"), 1);
  EXPECT_EQ(korval::either_contains("[KORVAL]", "[ANDERE]"), 0);
  EXPECT_EQ(korval::either_contains("[KORVAL]", "FARBE=1"), 0);
  EXPECT_EQ(korval::is_true_word("On"), 1);
  EXPECT_EQ(korval::is_true_word("true"), 1);
  EXPECT_EQ(korval::is_true_word("YES"), 0);
}

}  // namespace
}  // namespace startup_test
