// The command line: every pattern, the upper-casing in place, both passes
// around the INI file, and the usage text with its key wait.
#include <cstring>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "config/command_line.h"
#include "config/ini.h"
#include "config/settings.h"
#include "case_name.h"
#include "program/startup_machine.h"

namespace startup_test {
namespace {

using korval::Settings;
using korval::settings;

// Mutable argument texts, as the machine hands them to the program.
struct Arguments {
  // The pointers are taken only once the texts sit in their final place, since data() points into
  // the strings held by this object. Changing or copying texts afterwards would leave pointers
  // aimed at old characters.
  explicit Arguments(std::vector<std::string> args) : texts(std::move(args)) {
    for (auto& t : texts) pointers.push_back(t.data());
  }
  // The parser gets just the options: slot 0 holds the first argument, not a program name.
  int16_t count() const { return static_cast<int16_t>(pointers.size()); }
  char** data() { return pointers.data(); }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

struct OptionCase {
  const char* argument;
  // Receives a Settings that already holds the defaults, so a case names only the fields its
  // argument changes. An empty body means the argument must leave the defaults as they are.
  void (*expect)(Settings&);
};

// GetParam has a value only in the TEST_P case. The TEST_F cases share the fixture for its
// powered-on machine and must not call it.
class CommandLine : public MachineTest, public ::testing::WithParamInterface<OptionCase> {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    power_on();
  }
};

TEST_P(CommandLine, SetsTheFieldsItsPatternNames) {
  const OptionCase& c = GetParam();
  Arguments args({c.argument});
  korval::parse_command_line(args.count(), args.data());
  Settings expected;
  // The parsed result has to be saved first, because settings_defaults overwrites the same global
  // to build the expected side.
  Settings actual = settings;
  korval::settings_defaults();
  expected = settings;
  c.expect(expected);
  EXPECT_EQ(settings_text(actual), settings_text(expected)) << c.argument;
  EXPECT_EQ(host.out, "") << "options print nothing";
}

// Numbers are read as decimal up to the first other character: "12X" gives 12, and PORT=544 gives
// 0x220 because 544 = 2 x 256 + 2 x 16. RGB stops at the first part that does not fit, so "0,63"
// leaves blue alone and "1;2;3" sets red only. Patterns match from the start of the argument,
// which is why XINI= and FARBE= do nothing.
INSTANTIATE_TEST_SUITE_P(
    Patterns, CommandLine,
    ::testing::Values(
        OptionCase{"INI=c:\\mvx\\meine.ini", [](Settings& s) { std::strcpy(s.ini_file, "C:\\MVX\\MEINE.INI"); }},
        OptionCase{"INI=", [](Settings&) {}},
        OptionCase{"FONT=klein.fnt", [](Settings& s) { std::strcpy(s.font_file, "KLEIN.FNT"); }},
        OptionCase{"f=bild.gif", [](Settings& s) { std::strcpy(s.bitmap_file, "BILD.GIF"); }},
        OptionCase{"C=12X", [](Settings& s) { s.bar_colour = 12; }},
        OptionCase{"C=", [](Settings&) {}},
        OptionCase{"C=-7", [](Settings& s) { s.bar_colour = -7; }},
        OptionCase{"RGB=0,63,0", [](Settings& s) { s.trace_red = 0, s.trace_green = 63, s.trace_blue = 0; }},
        OptionCase{"RGB=0,63", [](Settings& s) { s.trace_red = 0, s.trace_green = 63; }},
        OptionCase{"RGB=,5,5", [](Settings&) {}},
        OptionCase{"RGB=1;2;3", [](Settings& s) { s.trace_red = 1; }},
        OptionCase{"SHIFT=-20", [](Settings& s) { s.palette_shift = -20; }},
        OptionCase{"RATE=44100", [](Settings& s) { s.sample_rate = 44100; }},
        OptionCase{"IRQ=10", [](Settings& s) { s.sb_irq = 10; }},
        OptionCase{"PORT=544", [](Settings& s) { s.sb_port = 0x220; }},
        OptionCase{"PORT=220", [](Settings& s) { s.sb_port = 0xDC; }},
        OptionCase{"DMA=0", [](Settings& s) { s.sb_dma = 0; }},
        OptionCase{"FARBE=3", [](Settings&) {}},
        OptionCase{"XINI=A.INI", [](Settings&) {}}),
    [](const auto& info) { return test_names::case_name(info.param.argument); });

TEST_F(CommandLine, UpperCasesTheArgumentsInPlace) {
  Arguments args({"f=bild.gif", "rgb=1,2,3"});
  korval::parse_command_line(args.count(), args.data());
  EXPECT_STREQ(args.data()[0], "F=BILD.GIF");
  EXPECT_STREQ(args.data()[1], "RGB=1,2,3");
}

TEST_F(CommandLine, PathsAreCutTo79Characters) {
  // 100 letters go in, and the first 79 must come out upper-cased, with the rest dropped.
  Arguments args({"F=" + std::string(100, 'b')});
  korval::parse_command_line(args.count(), args.data());
  EXPECT_EQ(std::string(settings.bitmap_file), std::string(79, 'B'));
}

TEST_F(CommandLine, QuestionMarksPrintTheUsageAndWaitForAKey) {
  for (const char* argument : {"?", "/?"}) {
    // Each round compares the whole output, so the text of the previous round has to go first.
    host.out.clear();
    // The key is queued before the call because the parser waits for one. The low byte 0x78 is the
    // character code of 'x'.
    press_at(0, 0x2D78);  // 'x'
    Arguments args({argument});
    korval::parse_command_line(args.count(), args.data());
    const char* const lines[] = {
        "Kommandozeilenparameter:\n",
        "  INI=Datei.Ext ...... INI Datei für KORVAL. (zB: INI=KORVAL.INI)\n",
        "  FONT=Datei.Ext ..... Schriftdatei für KORVAL. (zB: FONT=KORVAL.FNT)\n",
        "  F=Datei.GIF ........ Hintergrundbild im GIF-Format. (zB: F=BACKGRND.GIF)\n",
        "  C=Farbnr ........... Farbnummer der Anzeige. (zB: C=255)\n",
        "  RGB=R,G,B .......... (R)ot,(G)rün,(B)lau -anteile der Anzeigefarbe. (zB: RGB=0,63,0 -> Grün)\n",
        "  SHIFT=Wert ......... Um diesen Wert wird die Palette des GIF's rotiert. (zB: SHIFT=-20)\n",
        "  RATE=Samplerate .... Die Samplerate der Aufnahme. (zB: RATE=44100)\n",
        "  PORT=Basisadresse .. Die Basisadresse (in HEX) des SB's. (zB: PORT=220)\n",
        "  IRQ=Interrupt ...... Interrupt des Soundblasters. (zB: IRQ=5)\n",
        "  DMA=Kanal .......... DMA-Kanal des Soundblasters. (zB: DMA=1)\n",
        "\n",
        "Bitte Taste drücken...",  // no line feed after the prompt
    };
    // The literals are UTF-8 while the program prints code page 437, where an umlaut is a single
    // byte, so each line is converted before comparing.
    std::string usage;
    for (const char* line : lines) usage += cp437::from_utf8(line);
    EXPECT_EQ(host.out, usage) << argument;
    EXPECT_EQ(hw::keyboard::waiting(), 0) << "the key was read";
  }
}

// INI= of the first pass chooses the file; the second pass beats the file.
TEST_F(CommandLine, BothPassesAroundTheIniFile) {
  write_file("EIGENE.INI", "[KORVAL]\r\nFARBE=12\r\nSHIFT=4\r\n");
  Arguments args({"ini=c:\\eigene.ini", "c=99"});
  // This pass sets the colour to 99 as well as the file name, and reading the file then replaces
  // 99 by 12.
  korval::parse_command_line(args.count(), args.data());
  EXPECT_EQ(korval::read_ini_settings(), 0);
  EXPECT_EQ(settings.bar_colour, 12);
  // The texts were already upper-cased by the first pass, so this also shows that parsing them
  // twice works. SHIFT has no argument and keeps the file's 4.
  korval::parse_command_line(args.count(), args.data());
  EXPECT_EQ(settings.bar_colour, 99);
  EXPECT_EQ(settings.palette_shift, 4);
}

}  // namespace
}  // namespace startup_test
