// Whole runs of start-up as a user meets it: the load report line for line
// on standard output, the card's error line on standard error, the key
// waits, and the exit codes of the three ways out (ESC, no card,
// Ctrl-Break). Headless on the virtual clock; card detection takes about
// 1.6 s of machine time, so keys for the key wait come at 5 s.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korval_process.h"
#include "run_folder.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::run_korval;

// Stands as a whole line above the error count in closing_block() and opens the Ctrl-Break notice.
const std::string kStars(79, '*');
const std::string kPrompt = "Bitte Taste drücken, um fortzusetzen...\n";
const std::string kNoKeyLeft =
    "korval: the program waits for a key and --keys has none left; the run ends after 10 seconds of machine time\n";

// std::getline drops the newline and adds no empty line for a final one: "a\nb\n" gives "a", "b",
// while "a\n\n" gives "a", "". A "\r" would stay in its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True when `wanted` stand in `text` one right after the other.
bool has_block(const std::string& text, const std::vector<std::string>& wanted) {
  auto lines = lines_of(text);
  // The bound is a sum because the sizes are unsigned: with 3 lines and 5 wanted, 0 + 5 <= 3 is
  // false and the search ends, whereas 3 - 5 would wrap to a huge number. An empty `wanted`
  // matches at once.
  for (std::size_t at = 0; at + wanted.size() <= lines.size(); ++at) {
    bool all = true;
    // Lines are compared whole, not as prefixes, and `all` stops the comparison at the first one
    // that differs.
    for (std::size_t i = 0; i < wanted.size() && all; ++i) all = lines[at + i] == wanted[i];
    if (all) return true;
  }
  return false;
}

// The verb follows the count: 1 gives "wurde 1 Fehler", 2 gives "wurden 2 Fehler". The empty
// strings at both ends belong to the match, so a blank line has to stand before the stars and
// after the last sentence.
std::vector<std::string> closing_block(int errors) {
  std::string n = errors == 1 ? "" : "n";
  return {"", kStars, "* INIT: Beim Laden wurde" + n + " " + std::to_string(errors) + " Fehler gefunden.",
          "        Diese Fehler sind durch einen Stern (*) vor",
          "        der Prozedur, in der sie gefunden wurden, gekennzeichnet.", ""};
}

// The lines that begin with "*" and count a load error.
int counted_lines(const std::string& out) {
  int n = 0;
  // The summary line also begins with "* " and is left out by its text, as is a line naming a
  // Hardwarefehler. The row of stars does not count because its second character is no space, and
  // the indented continuation lines do not begin with a star.
  for (const auto& line : lines_of(out))
    if (line.starts_with("* ") && !line.starts_with("* INIT: Beim Laden") && line.find("Hardwarefehler") == std::string::npos)
      ++n;
  return n;
}

class StartUpRun : public korval_run::FolderTest {
 protected:
  void SetUp() override {
    // The override hides the base's SetUp, so it is called here, before dir_ is used to make the
    // folder that run() starts the program in.
    FolderTest::SetUp();
    fs::create_directories(dir_ / "cwd");
  }

  void write_ini(const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a run starts. Opening truncates, so a second call in the same test replaces the earlier
    // settings entirely.
    std::ofstream(dir_ / "cwd" / "KORVAL.INI", std::ios::binary) << bytes;
  }
  // The shipped font and symbols without the shipped KORVAL.INI.
  std::string data_without_ini() {
    fs::path data = dir_ / "data";
    fs::create_directories(data);
    // copy_file throws when the target exists, so one test folder can take this copy once.
    for (const auto& entry : fs::directory_iterator(KORVAL_BUILD_DATA_DIR))
      if (entry.path().filename() != "KORVAL.INI") fs::copy_file(entry.path(), data / entry.path().filename());
    return data.string();
  }
  // The arguments reach the program as --headless, then --run-for=30 unless the case brings its
  // own limit, then the case's arguments in their order. The limit keeps a run that misses its ESC
  // from going on without end.
  Result run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    bool limited = false;
    for (const auto& a : args) limited = limited || a.starts_with("--run-for=");
    if (!limited) args.insert(args.begin(), "--run-for=30");
    args.insert(args.begin(), "--headless");
    env.insert(env.begin(), "MVX");  // unset first; the case may set it
    return run_korval(args, dir_ / "cwd", env);
  }
};

TEST_F(StartUpRun, NoErrorsWithTheShippedData) {
  Result r = run({"--keys=8:ESC"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The prefix runs from the banner straight into the first step, which leaves no room for a
  // complaint about MVX, although run() unsets it.
  EXPECT_TRUE(r.out.starts_with("\nMorvenhaltrix Software, Stand 8.02.1998\nKORVAL V3.04\n\n"
                                "INIT: Durchsuche Befehlszeile....\n"))
      << r.out;
  EXPECT_TRUE(has_block(r.out, {"INIT: Initialisiere Soundblaster....",
                                "SB: Soundblaster 16/AWE 32 oder höher, DSP V4.05",
                                "SB: Adresse: 220h  DMA: 1  Interrupt: 5h", "SB: Samplerate: 22100",
                                "INIT: Lade Symbole...", "GIF: Es wurde kein Bild angegeben.",
                                "GIF: Suche nach der am wenigsten benutzten Farbe...255"}))
      << r.out;
  // Nothing may follow the memory line, so ESC has to leave without printing more on standard
  // output.
  EXPECT_EQ(lines_of(r.out).back(), "INIT: Freier Speicher: 442368 Bytes.");
  EXPECT_EQ(counted_lines(r.out), 0) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(StartUpRun, NoMvxAndNoIniFile) {
  // Two keys are needed: load errors make the program wait, ENTER at 5 s answers that wait, and
  // ESC at 8 s ends the run.
  Result r = run({"--append=" + data_without_ini(), "--keys=5:ENTER 8:ESC"});
  EXPECT_EQ(r.code, 0) << r.err;
  // One unbroken block from the banner to the card's start: both complaints must appear at their
  // own steps, and the settings listed afterwards are those in force when no INI file was read.
  EXPECT_TRUE(has_block(r.out, {"KORVAL V3.04", "", "* INIT: Kann Environment Eintrag MVX nicht finden.",
                                "        Benutzen Sie den DOS-Befehl SET (In Ihrer AUTOEXEC.BAT)",
                                "        Bsp.: SET MVX=C:\\MVX\\VEZEROVU.INI", "INIT: Durchsuche Befehlszeile....",
                                "INIT: Interpretiere INI-Datei KORVAL.INI",
                                "* INI: Kann INI-Datei KORVAL.INI nicht laden.",
                                "INIT: Interpretiere Befehlszeile....", "INI: FONTFILE=KORVAL.FNT",
                                "INI: BITMAP=, FINDCOL=TRUE", "INI: Soundblaster IO=DETECT",
                                "INI: Soundblaster IRQ=DETECT", "INI: Soundblaster DMA=DETECT",
                                "INI: Balkenfarbe=255", "INI: Farben CycleMode=NICHT AKTIV",
                                "INI: Rot-,Grün-,Blauanteile: 63,63,63", "INI: FFT Berechnungen=64",
                                "INI: Osziloskop Anzeigemodus: PUNKT", "INI: automatische Umschaltzeit: 0 Sekunden",
                                "INI: Scrollpixel: 7", "INI: Shiftlevel des Bildes: 0",
                                "INIT: Initialisiere Soundblaster...."}))
      << r.out;
  EXPECT_TRUE(has_block(r.out, closing_block(2))) << r.out;
  EXPECT_EQ(counted_lines(r.out), 2);
  EXPECT_EQ(r.err, kPrompt);
}

// Also the case of exactly one load error.
TEST_F(StartUpRun, MvxPointingNowhere) {
  // run() puts its own MVX entry in front, so this value comes after the unsetting and holds. The
  // path is given in small letters and reported in capitals.
  Result r = run({"--keys=5:ENTER 8:ESC"}, {"MVX=c:\\nix\\da.ini"});
  EXPECT_EQ(r.code, 0) << r.err;
  // A variable that is set but names no file costs one error, for the file; the missing-variable
  // complaint must not be added to it.
  EXPECT_EQ(r.out.find("MVX nicht finden"), std::string::npos);
  EXPECT_TRUE(has_block(r.out, {"INIT: Interpretiere INI-Datei C:\\NIX\\DA.INI",
                                "* INI: Kann INI-Datei C:\\NIX\\DA.INI nicht laden.",
                                "INIT: Interpretiere Befehlszeile...."}))
      << r.out;
  EXPECT_TRUE(has_block(r.out, closing_block(1))) << r.out;
  EXPECT_EQ(counted_lines(r.out), 1);
  EXPECT_EQ(r.err, kPrompt);
}

// Without a key the wait after the report holds: no picture, no recording,
// until the machine is stopped (here by --run-for; with nothing, ten seconds on).
TEST_F(StartUpRun, HoldErrorWaitsForAKeyAndCanBeSwitchedOff) {
  write_ini("[KORVAL]\r\nFONTFILE=NIX.FNT\r\n");
  Result held = run({"--run-for=10"});
  EXPECT_EQ(held.code, 124);
  // Exact equality fixes the order too: the prompt comes first, then the message that no key is
  // left.
  EXPECT_EQ(held.err, kPrompt + kNoKeyLeft);
  write_ini("[KORVAL]\r\nFONTFILE=NIX.FNT\r\nHOLDERROR=0\r\n");
  // With HOLDERROR=0 no key has to answer the report, so a single ESC is enough. The error is
  // still reported and counted; just the prompt and the wait go away.
  Result going = run({"--keys=8:ESC"});
  EXPECT_EQ(going.code, 0);
  EXPECT_TRUE(has_block(going.out, {"* FONT: Kann NIX.FNT nicht öffnen.", "INIT: Lade Symbole..."})) << going.out;
  // Exactly one error, the font: MVX is unset here as well, but with a KORVAL.INI in the current
  // folder its absence is not counted.
  EXPECT_TRUE(has_block(going.out, closing_block(1))) << going.out;
  EXPECT_EQ(going.err, "");
}

TEST_F(StartUpRun, PointsAndSampleRateOutsideTheirValues) {
  struct Case {
    const char* ini;
    std::vector<std::string> args;
    std::vector<std::string> report;  // from the last settings line on
    const char* rate;
  };
  // A refused POINTS=100 is still echoed as 100 in the settings. Rates of 0 and 50000 lie outside
  // 4000 to 44100 and end as 22000; 11025 lies inside and is kept without an error.
  const Case cases[] = {
      {"[KORVAL]\r\nPOINTS=100\r\nHOLDERROR=0\r\n", {},
       {"INI: FFT Berechnungen=100", "INI: Osziloskop Anzeigemodus: PUNKT"}, "SB: Samplerate: 22100"},
      {"[KORVAL]\r\nSBIRQ=5\r\nSBDMA=1\r\nHOLDERROR=0\r\n", {"RATE=0"}, {}, "SB: Samplerate: 22000"},
      {"[KORVAL]\r\nSBIRQ=5\r\nSBDMA=1\r\nSAMPLERATE=50000\r\nHOLDERROR=0\r\n", {}, {}, "SB: Samplerate: 22000"},
      {"[KORVAL]\r\nSBIRQ=5\r\nSBDMA=1\r\nHOLDERROR=0\r\n", {"RATE=11025"}, {}, "SB: Samplerate: 11025"},
  };
  for (const Case& c : cases) {
    write_ini(c.ini);
    std::vector<std::string> args = c.args;
    args.push_back("--keys=8:ESC");
    Result r = run(args);
    std::string what = std::string(c.ini) + (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.code, 0) << what;
    if (!c.report.empty()) {
      EXPECT_TRUE(has_block(r.out, c.report)) << r.out;
    }
    bool points = std::string(c.ini).find("POINTS") != std::string::npos;
    // The expected rate doubles as the mark of a refused one: 22000 is the standard fallen back
    // to, while the row without a rate expects 22100. A new row that asks for a valid 22000 would
    // be misread here.
    bool rate = std::string(c.rate) == "SB: Samplerate: 22000";
    // The complaints go between two fixed neighbours. As has_block() allows no gap, the row with
    // RATE=11025 requires the last setting and the card's start to touch, which shows that no
    // complaint was printed.
    std::vector<std::string> checks = {"INI: Shiftlevel des Bildes: 0"};
    if (points)
      checks.insert(checks.end(), {"* INI: Undefinierter Wert für POINTS= (Standard: 128)",
                                   "       erlaubte Werte: 32,64,128,256 oder 512"});
    if (rate)
      checks.insert(checks.end(), {"* INI: Undefinierter Wert für SAMPLERATE= (Standard: 22000)",
                                   "       erlaubte Werte: 4000 bis 44100"});
    checks.push_back("INIT: Initialisiere Soundblaster....");
    EXPECT_TRUE(has_block(r.out, checks)) << what << "\n" << r.out;
    EXPECT_TRUE(has_block(r.out, {c.rate})) << what << "\n" << r.out;
    int errors = (points ? 1 : 0) + (rate ? 1 : 0);
    if (errors > 0) {
      EXPECT_TRUE(has_block(r.out, closing_block(errors))) << what << "\n" << r.out;
    }
    EXPECT_EQ(counted_lines(r.out), errors) << what;
    EXPECT_EQ(r.err, "") << what;
  }
}

// "* SB: " on standard output, the error line on standard error, exit code 1
// before graphics, whatever --run-for allows.
TEST_F(StartUpRun, CardFailuresEndWithExitCode1) {
  // `code` is the number inside Error[...], from 2 to 7 in these rows; the process itself exits
  // with 1 each time.
  struct Case {
    std::vector<std::string> args;
    const char* ini;
    int code;
    const char* text;
  };
  // In the last two rows the command line names a value the INI file also sets: IRQ=16 against
  // SBIRQ=5 has to fail with error 6, so the argument is the one that takes effect.
  const Case cases[] = {
      {{"--card=none"}, "", 2, "Kann Soundblaster Basisadresse nicht erkennen"},
      {{"--card-port=230"}, "SBBASE=220\r\n", 3, "Kein Soundblaster an dieser Adresse"},
      {{"--memory=50"}, "", 4, "Zuwenig Speicher"},
      {{"--memory=100"}, "", 5, "Zuwenig Speicher für Doublebuffer"},
      {{"--card-irq=10"}, "SBDMA=1\r\n", 6, "Kann Interrupt nicht finden"},
      {{"--card-dma=2"}, "", 7, "Kann DMA Kanal nicht finden"},
      {{"IRQ=16"}, "SBIRQ=5\r\n", 6, "Kann Interrupt nicht finden"},
      {{"DMA=4"}, "SBIRQ=5\r\nSBDMA=1\r\n", 7, "Kann DMA Kanal nicht finden"},
  };
  for (const Case& c : cases) {
    write_ini(std::string("[KORVAL]\r\n") + c.ini);
    Result r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    // Standard output breaks off after "* SB: " without a newline, because the text of the failure
    // goes to standard error.
    EXPECT_TRUE(r.out.ends_with("INIT: Initialisiere Soundblaster....\n* SB: ")) << c.args[0] << "\n" << r.out;
    EXPECT_EQ(r.err, "Error[" + std::to_string(c.code) + "]: " + c.text + "\r\n") << c.args[0];
  }
}

// The argument is seen by both passes: the usage text twice, a key each.
TEST_F(StartUpRun, QuestionMarkPrintsTheUsageInEachPass) {
  for (const char* argument : {"?", "/?"}) {
    // Each usage text takes one x, both well before the 5 s used elsewhere, since the texts come
    // ahead of card detection. ESC then ends the run.
    Result r = run({"--keys=0.5:x 1:x 8:ESC", argument});
    EXPECT_EQ(r.code, 0) << argument;
    // The prompt has no newline, so the next report line continues on the same line. That is why
    // these checks search the raw text instead of using has_block().
    const std::string usage_end = "  DMA=Kanal .......... DMA-Kanal des Soundblasters. (zB: DMA=1)\n\nBitte Taste drücken...";
    std::size_t first = r.out.find("INIT: Durchsuche Befehlszeile....\nKommandozeilenparameter:\n");
    // A failed search has to stop the test, since `first` is the starting point of the next one.
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(usage_end + "INIT: Interpretiere INI-Datei KORVAL.INI\n", first), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("INIT: Interpretiere Befehlszeile....\nKommandozeilenparameter:\n"), std::string::npos);
    EXPECT_NE(r.out.find(usage_end + "INI: FONTFILE=KORVAL.FNT\n"), std::string::npos) << r.out;
  }
}

// The notice after Ctrl-Break, from the text phase (the key wait of the
// report) and from graphics; exit code 254 either way.
TEST_F(StartUpRun, CtrlBreakEndsWith254AndTheNotice) {
  const std::string notice = kStars + "\n\nMorvenhaltrix Software, Stand 8.02.1998\nKORVAL V3.04\n\n\n" +
                             "KORVAL: Abbruch durch Strg-Untbr.\n        Bitte starten Sie neu,\n" +
                             "        da das System durch diesen Notabbruch instabil\n" +
                             "        geworden sein könnte.\n\n";
  struct Case {
    const char* ini;
    const char* keys;
    bool report_closed;
  };
  // The font error in the first row keeps the program at the key wait, where the break arrives at
  // 5 s. The second row loads without errors, so the key 2 and the break at 6 s reach it in
  // graphics.
  for (Case c : {Case{"[KORVAL]\r\nFONTFILE=NIX.FNT\r\n", "--keys=5:CTRL+BREAK", true},
                 Case{"[KORVAL]\r\n", "--keys=5:2 6:CTRL+BREAK", false}}) {
    write_ini(c.ini);
    Result r = run({c.keys});
    EXPECT_EQ(r.code, 254) << c.keys;
    EXPECT_TRUE(r.out.ends_with(notice)) << c.keys << "\n" << r.out;
    // Checked both ways: the closing block must be there in the first row and must be absent in
    // the second.
    EXPECT_EQ(has_block(r.out, closing_block(1)), c.report_closed) << r.out;
    EXPECT_EQ(r.err, c.report_closed ? kPrompt : "") << c.keys;
  }
}

}  // namespace
