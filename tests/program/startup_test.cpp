// Start-up, the load report and shutdown, run through the machine as DOS
// runs the program. The lines of the font, symbol and picture loaders
// belong to their own tests; here the report's frame and the lines of
// settings and card are checked line for line.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "background/background.h"
#include "common/cp437.h"
#include "control/load_report.h"
#include "control/main.h"
#include "control/startup.h"
#include "hw/bios.h"
#include "hw/cpu.h"
#include "hw/memory.h"
#include "hw/pic.h"
#include "hw/pit.h"
#include "hw/vga.h"
#include "program/startup_machine.h"
#include "program/state.h"

namespace startup_test {
namespace {

// A last line without a newline still counts as a line, which the card failure test relies on for
// its open "* SB: ". A final newline adds no empty line, and empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True when `wanted` appear in `lines` in this order, each right after the other.
bool contains_block(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  // The sum keeps the unsigned comparison from wrapping when `wanted` is longer than `lines`: the
  // loop then does not run and the result is false. Whole lines are compared, so trailing text or
  // a missing blank line breaks a match.
  for (std::size_t at = 0; at + wanted.size() <= lines.size(); ++at) {
    bool all = true;
    for (std::size_t i = 0; i < wanted.size() && all; ++i) all = lines[at + i] == wanted[i];
    if (all) return true;
  }
  return false;
}

// The source is UTF-8 but the program prints code page 437, so expected text with umlauts has to
// be converted before a byte comparison.
std::string cp(const char* utf8) { return cp437::from_utf8(utf8); }

// The settings report of start-up for the default settings, line by line.
const std::vector<std::string>& default_settings_report() {
  // Built once and returned by reference, so begin() and end() from two separate calls belong to
  // the same vector. SettingsReportNamesEveryFlag addresses these lines by index from 0 (1 is
  // BITMAP, 6 the cycle mode, 9 the scope mode), so an inserted line shifts its table too.
  static const std::vector<std::string> report = {"INI: FONTFILE=KORVAL.FNT",
                                                  "INI: BITMAP=, FINDCOL=TRUE",
                                                  "INI: Soundblaster IO=DETECT",
                                                  "INI: Soundblaster IRQ=DETECT",
                                                  "INI: Soundblaster DMA=DETECT",
                                                  "INI: Balkenfarbe=255",
                                                  "INI: Farben CycleMode=NICHT AKTIV",
                                                  cp("INI: Rot-,Grün-,Blauanteile: 63,63,63"),
                                                  "INI: FFT Berechnungen=64",
                                                  "INI: Osziloskop Anzeigemodus: PUNKT",
                                                  "INI: automatische Umschaltzeit: 0 Sekunden",
                                                  "INI: Scrollpixel: 7",
                                                  "INI: Shiftlevel des Bildes: 0"};
  return report;
}

// Runs the whole program on the simulated machine. A test first sets config, files and key
// presses, then calls run(), which powers on, remembers the interrupt vectors and returns the exit
// code. The expect_ helpers look at what that run left behind, so they belong after it.
class StartUp : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // MVX is left out on purpose: the tests that need it append it before run(), because
    // power_on() hands config to the machine.
    config.environment = {{"COMSPEC", "C:\\COMMAND.COM"}};
  }
  // ESC is queued for 12 s of machine time to end the main loop. Tests whose report waits for a
  // key press one at 10 s, so that the wait does not use up the ESC.
  int run(std::vector<std::string> args = {}, int (*entry)(int, char**) = korval::main) {
    power_on();
    leave_main_loop_at();
    args.insert(args.begin(), "C:\\KORVAL.EXE");
    // Read after power-on and before the program starts, so these are the handlers a clean exit
    // has to put back: critical error (24h), Ctrl-Break (1Bh) and timer (8).
    before_24 = hw::cpu::vector(0x24), before_1b = hw::cpu::vector(0x1B), before_8 = hw::cpu::vector(8);
    return hw::run_program(entry, args);
  }
  std::vector<std::string> out() const { return lines_of(host.out); }
  // The closing block's count and the "*" lines counted agree.
  void expect_counted(int errors) {
    // German grammar: one error reads "wurde 1 Fehler", two read "wurden 2 Fehler".
    std::string suffix = errors == 1 ? "" : "n";
    EXPECT_TRUE(contains_block(out(), {"", std::string(79, '*'),
                                       "* INIT: Beim Laden wurde" + suffix + " " + std::to_string(errors) + " Fehler gefunden.",
                                       "        Diese Fehler sind durch einen Stern (*) vor",
                                       "        der Prozedur, in der sie gefunden wurden, gekennzeichnet.", ""}))
        << host.out;
    // The row of 79 stars does not count, since its second character is not a blank. Hardware
    // errors have their own counter, and the closing line itself starts with "* ", so both are
    // left out. rfind with position 0 is a prefix test.
    int stars = 0;
    for (const auto& line : out())
      if (line.rfind("* ", 0) == 0 && line.find("Hardwarefehler") == std::string::npos &&
          line.rfind("* INIT: Beim Laden", 0) != 0)
        ++stars;
    EXPECT_EQ(stars, errors);
  }
  void expect_machine_restored() {
    EXPECT_EQ(hw::cpu::vector(0x24), before_24);
    EXPECT_EQ(hw::cpu::vector(0x1B), before_1b);
    EXPECT_EQ(hw::cpu::vector(8), before_8);
    // 100 ms is longer than one full timer period of 65536 counts, about 55 ms, so at least one
    // such period passes before the divisor is read.
    hw::clock::delay(100'000'000);
    EXPECT_EQ(hw::pit::divisor(), 65536u);
  }
  // Filled by run(); a test that only calls power_on() has nothing here to compare with.
  hw::Isr before_24 = nullptr, before_1b = nullptr, before_8 = nullptr;
};

// With neither MVX nor an INI file the program falls back to KORVAL.INI in its start directory,
// reports both misses as errors and carries on with the defaults.
TEST_F(StartUp, NoMvxAndNoIniFile) {
  press_at(10, 0x1C0D);  // the key wait after the report
  EXPECT_EQ(run(), 0);
  auto lines = out();
  ASSERT_GE(lines.size(), 30u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Morvenhaltrix Software, Stand 8.02.1998");
  EXPECT_EQ(lines[2], "KORVAL V3.04");
  std::vector<std::string> expected = {"", "* INIT: Kann Environment Eintrag MVX nicht finden.",
                                       "        Benutzen Sie den DOS-Befehl SET (In Ihrer AUTOEXEC.BAT)",
                                       "        Bsp.: SET MVX=C:\\MVX\\VEZEROVU.INI",
                                       "INIT: Durchsuche Befehlszeile....",
                                       "INIT: Interpretiere INI-Datei KORVAL.INI",
                                       "* INI: Kann INI-Datei KORVAL.INI nicht laden.",
                                       "INIT: Interpretiere Befehlszeile...."};
  // The defaults go between the command line step and the card's lines, making one unbroken block:
  // any extra line printed in between fails the test.
  expected.insert(expected.end(), default_settings_report().begin(), default_settings_report().end());
  expected.insert(expected.end(), {"INIT: Initialisiere Soundblaster....",
                                   cp("SB: Soundblaster 16/AWE 32 oder höher, DSP V4.05"),
                                   "SB: Adresse: 220h  DMA: 1  Interrupt: 5h", "SB: Samplerate: 22100"});
  EXPECT_TRUE(contains_block(lines, expected))
      << host.out;
  EXPECT_TRUE(contains_block(lines, {"GIF: Es wurde kein Bild angegeben."}));
  // The count comes from the program's own counter, because the loaders may add errors of their
  // own. The check below only demands the two known here, MVX and the INI file.
  expect_counted(korval::load_errors);
  EXPECT_GE(korval::load_errors, 2);
  // The prompt goes to standard error, so it is absent from the captured report lines.
  EXPECT_EQ(host.err, cp("Bitte Taste drücken, um fortzusetzen...\n"));
  // After a normal end: the text screen and cursor as after the banner.
  EXPECT_EQ(hw::vga::mode(), 3);
  EXPECT_EQ(hw::vga::text_rows(), 25);
  for (int i = 0; i < 80 * 25; ++i) ASSERT_EQ(hw::vga::text_cell(i), korval::saved_screen[i]) << i;
  uint8_t column, row;
  hw::bios_get_cursor(&column, &row);
  // The saved cursor counts from 1, the BIOS from 0: the top left corner is 0,0 here and 1,1
  // there.
  EXPECT_EQ(column + 1, korval::saved_cursor.column);
  EXPECT_EQ(row + 1, korval::saved_cursor.row);
  expect_machine_restored();
}

TEST_F(StartUp, MvxPointingNowhere) {
  // Lower case on purpose: the report must show the path in capitals.
  config.environment.push_back({"MVX", "c:\\nix\\da.ini"});
  press_at(10, 0x1C0D);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(host.out.find("MVX nicht finden"), std::string::npos);
  EXPECT_TRUE(contains_block(out(), {"INIT: Interpretiere INI-Datei C:\\NIX\\DA.INI",
                                     "* INI: Kann INI-Datei C:\\NIX\\DA.INI nicht laden."}));
}

TEST_F(StartUp, MvxLongerThan79CharactersIsCut) {
  // "C:\" and 100 X make 103 characters; a cut at 79 leaves the 3 of the prefix and 76 X. As whole
  // lines are compared, a 77th X would fail.
  config.environment.push_back({"MVX", "C:\\" + std::string(100, 'X')});
  press_at(10, 0x1C0D);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(contains_block(out(), {"INIT: Interpretiere INI-Datei C:\\" + std::string(76, 'X')}));
}

TEST_F(StartUp, PointsAndRatesOutsideTheirValuesAreCorrected) {
  write_file("KORVAL.INI", "[KORVAL]\r\nPOINTS=100\r\nSBIRQ=5\r\nSBDMA=1\r\nHOLDERROR=0\r\n");
  EXPECT_EQ(run({"RATE=3000"}), 0);
  // The report still shows the 100 from the file: the values are printed first and corrected
  // afterwards, which is why the error lines follow the last settings line.
  EXPECT_TRUE(contains_block(out(), {"INI: FFT Berechnungen=100",
                                     "INI: Osziloskop Anzeigemodus: PUNKT"}));
  EXPECT_TRUE(contains_block(out(), {"INI: Shiftlevel des Bildes: 0",
                                     cp("* INI: Undefinierter Wert für POINTS= (Standard: 128)"),
                                     "       erlaubte Werte: 32,64,128,256 oder 512",
                                     cp("* INI: Undefinierter Wert für SAMPLERATE= (Standard: 22000)"),
                                     "       erlaubte Werte: 4000 bis 44100",
                                     "INIT: Initialisiere Soundblaster...."}))
      << host.out;
  // 22000 is the value the correction puts in; a run that leaves the rate alone prints 22100, as
  // in NoMvxAndNoIniFile.
  EXPECT_TRUE(contains_block(out(), {"SB: Samplerate: 22000"}));
  EXPECT_EQ(korval::settings.fft_points, 128);
  expect_counted(korval::load_errors);
  EXPECT_EQ(host.err, "") << "HOLDERROR=0: no key wait";
}

// The card's time constant needs 4000..44100 Hz; the ends belong to it.
TEST_F(StartUp, SampleRateCheckKeepsItsRangeAndRefusesTheRest) {
  power_on();
  struct Case {
    uint16_t rate;
    bool kept;
  };
  // 3999/4000 and 44100/44101 sit on either side of the two limits, while 0 and 65535 are the ends
  // of the 16-bit field.
  for (Case c : {Case{0, false}, Case{3907, false}, Case{3999, false}, Case{4000, true}, Case{22000, true},
                 Case{44100, true}, Case{44101, false}, Case{65535, false}}) {
    // All cases share one power-on, so output and counter are cleared for each; otherwise the
    // exact comparisons would see the earlier cases' messages.
    host.out.clear();
    korval::load_errors = 0;
    korval::settings.sample_rate = c.rate;
    korval::check_sample_rate();
    EXPECT_EQ(korval::settings.sample_rate, c.kept ? c.rate : 22000) << c.rate;
    EXPECT_EQ(korval::load_errors, c.kept ? 0 : 1) << c.rate;
    EXPECT_EQ(host.out, c.kept ? "" : cp("* INI: Undefinierter Wert für SAMPLERATE= (Standard: 22000)\n"
                                         "       erlaubte Werte: 4000 bis 44100\n"))
        << c.rate;
  }
}

// One way for the card's start-up to fail: the machine's card and free memory in KB, the lines
// added below [KORVAL] in the INI file, and the number and UTF-8 text expected in the error line.
struct CardFailure {
  const char* name;
  hw::CardKind kind;
  int irq, dma;
  uint32_t memory_kb;
  const char* ini;
  int code;
  const char* text;
};

class CardFailures : public StartUp, public ::testing::WithParamInterface<CardFailure> {};

TEST_P(CardFailures, EndTheProgramWithExitCode1) {
  const CardFailure& c = GetParam();
  // The card always sits at 220h, so the NotAtPort case fails by naming 230 in its INI line.
  config.card = hw::CardConfig{c.kind, 0x220, c.irq, c.dma};
  config.free_memory_bytes = c.memory_kb * 1024;
  write_file("KORVAL.INI", std::string("[KORVAL]\r\n") + c.ini);
  EXPECT_EQ(run(), 1);
  auto lines = out();
  ASSERT_FALSE(lines.empty());
  // The program leaves this line open, without a newline, and lines_of keeps it as the last one.
  EXPECT_EQ(lines.back(), "* SB: ") << "the error line goes to standard error";
  EXPECT_EQ(lines[lines.size() - 2], "INIT: Initialisiere Soundblaster....");
  EXPECT_EQ(host.err, cp("Error[") + std::to_string(c.code) + "]: " + cp(c.text) + "\r\n");
  // A normal end goes back to 25 rows; here the 50-row screen has to stay so that the error can be
  // read.
  EXPECT_EQ(hw::vga::text_rows(), 50) << "the report stays on display";
  // Both streams reach the screen: the error line completes the "* SB: " line.
  std::vector<std::string> screen;
  for (int row = 0; row < 50; ++row) {
    std::string text;
    // The low byte of a text cell is the character, the high byte its colour. Trailing blanks are
    // trimmed below; for an empty row find_last_not_of gives npos, and adding 1 wraps to 0,
    // leaving an empty string.
    for (int column = 0; column < 80; ++column) text += static_cast<char>(hw::vga::text_cell(row * 80 + column) & 0xFF);
    screen.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  std::string error_line = "* SB: Error[" + std::to_string(c.code) + "]: " + cp(c.text);
  EXPECT_NE(std::find(screen.begin(), screen.end(), error_line), screen.end()) << error_line;
  EXPECT_NE(std::find(screen.begin(), screen.end(), "INIT: Initialisiere Soundblaster...."), screen.end());
  EXPECT_EQ(hw::cpu::vector(0x24), before_24);
  EXPECT_EQ(hw::cpu::vector(0x1B), before_1b);
  // All far memory must be free again, for example 100 * 1024 = 102400 bytes in NoDouble, where
  // the first buffer fitted and the second did not.
  EXPECT_EQ(hw::far_core_left(), c.memory_kb * 1024) << "buffers released";
}

// The two memory cases differ only in size: 50 KB is too little for the first buffer, 100 KB only
// for the double buffer. IRQ 10 fails with code 6 whether the card uses it or the INI file asks
// for it. The names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Codes, CardFailures,
    ::testing::Values(
        CardFailure{"NoBase", hw::CardKind::none, 5, 1, 560, "", 2, "Kann Soundblaster Basisadresse nicht erkennen"},
        CardFailure{"NotAtPort", hw::CardKind::sb16, 5, 1, 560, "SBBASE=230\r\n", 3, "Kein Soundblaster an dieser Adresse"},
        CardFailure{"NoMemory", hw::CardKind::sb16, 5, 1, 50, "", 4, "Zuwenig Speicher"},
        CardFailure{"NoDouble", hw::CardKind::sb16, 5, 1, 100, "", 5, "Zuwenig Speicher für Doublebuffer"},
        CardFailure{"NoIrq", hw::CardKind::sb16, 10, 1, 560, "SBDMA=1\r\n", 6, "Kann Interrupt nicht finden"},
        CardFailure{"NoDma", hw::CardKind::sb16, 5, 2, 560, "", 7, "Kann DMA Kanal nicht finden"},
        CardFailure{"IrqOutsideThePc", hw::CardKind::sb16, 5, 1, 560, "SBIRQ=10\r\n", 6, "Kann Interrupt nicht finden"}),
    [](const auto& info) { return std::string(info.param.name); });

// Interrupt sources go first, then the machine's state; nothing interrupts after.
TEST_F(StartUp, ShutdownOrder) {
  // Without the trace there are no port lines, and accesses() would come back empty.
  config.trace = true;
  write_file("KORVAL.INI", "[KORVAL]\r\nHOLDERROR=0\r\n");
  EXPECT_EQ(run(), 0);
  auto all = accesses();
  std::size_t last_irq = 0;
  for (std::size_t i = 0; i < host.trace_lines.size(); ++i)
    if (host.trace_lines[i].find(" irq 5") != std::string::npos) last_irq = i;
  // The timer's removal by shutdown, then again inside capture_shutdown,
  // then the card's line: EOIs, the mask put back, the DSP reset.
  std::vector<std::pair<int, int>> wanted = {{0x43, 0x36}, {0x40, 0}, {0x40, 0}, {0x43, 0x36}, {0x40, 0},
                                             {0x40, 0},    {0xA0, 0x20}, {0x20, 0x20}};
  // The last 40 port writes in their original order: the loop walks backwards, skips reads and
  // inserts at the front. In the wanted list 36h to port 43h sets up timer channel 0, and the two
  // zero bytes to 40h mean a divisor of 65536.
  std::vector<std::pair<int, int>> tail;
  for (std::size_t i = all.size(); i-- > 0 && tail.size() < 40;)
    if (all[i].out) tail.insert(tail.begin(), {all[i].port, all[i].value});
  auto at = std::search(tail.begin(), tail.end(), wanted.begin(), wanted.end());
  ASSERT_NE(at, tail.end()) << "timer removal twice, then the card's EOIs";
  auto rest = std::vector<std::pair<int, int>>(at + static_cast<long>(wanted.size()), tail.end());
  // Guards the three indexed checks below. For the mask only the port is compared, not the value;
  // the 1 and then 0 written to 226h are the DSP's reset pulse.
  ASSERT_GE(rest.size(), 3u);
  EXPECT_EQ(rest[0].first, 0x21) << "the master mask put back";
  EXPECT_EQ(rest[1], (std::pair<int, int>{0x226, 1}));
  EXPECT_EQ(rest[2], (std::pair<int, int>{0x226, 0}));
  // These are positions in trace_lines, like last_irq, and not in `all`, which holds port accesses
  // alone; only so can the two be compared.
  std::vector<std::size_t> removals;
  for (std::size_t i = 0; i < host.trace_lines.size(); ++i)
    if (host.trace_lines[i].find(" out 0043 36") != std::string::npos) removals.push_back(i);
  ASSERT_GE(removals.size(), 3u);
  // Second from the end is the first of the shutdown's two timer removals: with three entries that
  // is index 1. The last card interrupt has to come before it.
  EXPECT_LT(last_irq, removals[removals.size() - 2]) << "no block after the shutdown began";
  expect_machine_restored();
}

// Each flag's other word; the lines not named stay as the defaults give them.
TEST_F(StartUp, SettingsReportNamesEveryFlag) {
  power_on();
  const struct {
    const char* name;
    void (*set)(korval::Settings&);
    // Index into the default report and the line expected there instead.
    std::vector<std::pair<std::size_t, const char*>> lines;
  } cases[] = {
      {"defaults", [](korval::Settings&) {}, {}},
      {"no port detection, cycling, lines, no FINDCOL",
       [](korval::Settings& s) {
         s.detect_port = 0, s.colour_cycle = 1, s.scope_lines = 1, s.find_colour = 0;
         std::strcpy(s.bitmap_file, "BILD.GIF");
       },
       {{1, "INI: BITMAP=BILD.GIF, FINDCOL=FALSE"},
        {2, "INI: Soundblaster IO=NOT DETECT"},
        {6, "INI: Farben CycleMode=AKTIV"},
        {9, "INI: Osziloskop Anzeigemodus: LINIEN"}}},
      {"no interrupt detection", [](korval::Settings& s) { s.detect_irq = 0; },
       {{3, "INI: Soundblaster IRQ=NOT DETECT"}}},
      {"no DMA detection", [](korval::Settings& s) { s.detect_dma = 0; }, {{4, "INI: Soundblaster DMA=NOT DETECT"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected = default_settings_report();
    for (const auto& [index, line] : c.lines) expected[index] = line;
    // Defaults first, then the font name the expected report shows, then the case's own changes:
    // in this order no flag of one case carries over to the next.
    korval::settings_defaults();
    std::strcpy(korval::settings.font_file, "KORVAL.FNT");
    c.set(korval::settings);
    host.out.clear();
    korval::print_settings_report();
    // Compared as a whole rather than searched for, so the report may print nothing besides these
    // lines.
    EXPECT_EQ(out(), expected) << c.name;
  }
}

TEST_F(StartUp, OnlyHardwareErrorsNeitherCloseNorWait) {
  power_on();
  korval::hardware_errors = 3;
  korval::load_errors = 0;
  // With load_errors at 0 the second call must print nothing: the exact comparison rules out the
  // closing block, and the empty standard error at the end rules out the key prompt.
  korval::report_hardware_errors();
  korval::report_load_errors();
  EXPECT_EQ(host.out, "* INIT: Es wurden 3 Hardwarefehler gefunden.\n");
  korval::hardware_errors = 1;
  host.out.clear();
  korval::report_hardware_errors();
  EXPECT_EQ(host.out, "* INIT: Es wurde 1 Hardwarefehler gefunden.\n");
  EXPECT_EQ(host.err, "");
}

TEST_F(StartUp, BackgroundReportTable) {
  power_on();
  std::strcpy(korval::settings.bitmap_file, "BILD.GIF");
  struct Case {
    int16_t r;
    const char* line;
    int errors;
  };
  // Result 0 means loaded and -1 that no picture was named; neither is an error. The others each
  // count one error, and a code without a text of its own, such as 42, gets the general message.
  for (Case c : {Case{0, "GIF: Bild BILD.GIF geladen.\n", 0}, Case{-1, "GIF: Es wurde kein Bild angegeben.\n", 0},
                 Case{1, "* GIF: Keine GIF Datei.\n", 1}, Case{2, "* GIF: Farbanzahl nicht unterstützt.\n", 1},
                 Case{3, "* GIF: Nicht genug Speicher für Stack.\n", 1},
                 Case{76, "* GIF: Bild hat zu hohe Auflösung. Maximale Auflösung: 320x200\n", 1},
                 Case{88, "* GIF: Zuwenig Speicher für Bild.\n", 1}, Case{99, "* GIF: Kann BILD.GIF nicht öffnen.\n", 1},
                 Case{42, "* GIF: Unbekannter Fehler.\n", 1}}) {
    host.out.clear();
    korval::load_errors = 0;
    // Cleared for each case, since the first one sets it and the failing ones must be seen to
    // leave it at 0.
    korval::background_loaded = 0;
    korval::report_background(c.r);
    EXPECT_EQ(host.out, cp(c.line));
    EXPECT_EQ(korval::load_errors, c.errors);
    EXPECT_EQ(korval::background_loaded, c.r == 0 ? 1 : 0);
  }
  // reset_program_globals does not touch this flag, so the test clears it itself for the tests
  // that follow.
  korval::background_loaded = 0;
}

}  // namespace
}  // namespace startup_test
