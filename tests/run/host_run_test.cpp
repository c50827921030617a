// Whole runs of the built korval: options, exit codes, repeatable traces and
// screenshots, the window read back, and the tour without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "korval_process.h"
#include "run_folder.h"
#include "wav_file.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::Xvfb;
using korval_run::run_korval;
using korval_run::slurp;

struct Image {
  int width = 0, height = 0;
  bool paletted = false;
  std::vector<uint8_t> rgb;  // width x height x 3, the palette applied
};

bool read_png(const fs::path& file, Image& image) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f.get());
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  image.paletted = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  png_bytepp rows = png_get_rows(png, info);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (image.paletted) {
        png_color c = colours[rows[y][x]];
        image.rgb.insert(image.rgb.end(), {c.red, c.green, c.blue});
      } else {
        image.rgb.insert(image.rgb.end(), rows[y] + x * 3, rows[y] + x * 3 + 3);
      }
    }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

class HostRun : public korval_run::FolderTest {
 protected:
};

TEST_F(HostRun, HelpAndVersion) {
  Result help = run_korval({"--help"}, dir_);
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: korval [MACHINE OPTIONS] [SOUND FILES] [--] [PROGRAM ARGUMENTS]"), std::string::npos);
  // Every machine option a user can give, with the form of its value.
  for (const char* option :
       {"--help", "--version", "--headless", "--clock=real|virtual", "--audio=SOURCE", "--loop",
        "--card=sb16|pro|none", "--card-port=HEX", "--card-irq=N", "--card-dma=N", "--memory=KB",
        "--keys=SCRIPT", "--screenshot=TIME:FILE", "--frames=DIR", "--run-for=SECONDS", "--append=DIRS",
        "--trace=FILE", "--trace-ports=RANGES", "--drive=L:DIR", "--floppy=L"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  for (const char* source : {"auto", "capture:NAME", "monitor", "demo", "silence", "tone:HZ", "file:PATH"})
    EXPECT_NE(help.out.find(source), std::string::npos) << source;
  EXPECT_EQ(help.err, "");
  Result version = run_korval({"--version"}, dir_);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "korval " KORVAL_VERSION " (KORVAL V3.04)\n");
}

TEST_F(HostRun, BadOptionsAndAudioFilesExitTwoNamingThem) {
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const Case cases[] = {
      {{"--headless", "--bogus"}, "--bogus"},
      {{"--headless", "--card-irq=16"}, "--card-irq"},
      {{"--headless", "--keys", "1:NOPE"}, "unknown key NOPE, see --help"},
      {{"--headless", "--audio=missing.wav"}, "missing.wav"},
      {{"--headless", "--audio=file:/no/such.flac"}, "/no/such.flac"},
      {{"--headless", "--trace=/no/such/folder/t.txt"}, "--trace"},
      {{"--headless", "--run-for=abc"}, "--run-for"},
      {{"--headless", "--clock=fast"}, "--clock"},
      {{"--headless", "--card-port=xyz"}, "--card-port"},
      {{"--headless", "--card-dma=4"}, "--card-dma"},
      {{"--headless", "--memory=641"}, "--memory"},
      {{"--headless", "--screenshot=shot.png"}, "--screenshot"},
      {{"--headless", "--audio=notes.txt"}, "notes.txt"},
  };
  std::ofstream(dir_ / "notes.txt") << "not a sound\n";
  for (const auto& c : cases) {
    Result r = run_korval(c.args, dir_);
    EXPECT_EQ(r.code, 2) << c.named;
    EXPECT_TRUE(r.err.starts_with("korval: ")) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
}

// Without any audio device the live default falls back to the demo signal
// with a notice, and the program runs on.
TEST_F(HostRun, NoCaptureDeviceGivesANoticeAndTheDemo) {
  Result r = run_korval({"--headless", "--audio=auto", "--run-for=2"}, dir_, {"SDL_AUDIODRIVER=nosuchdriver"});
  EXPECT_EQ(r.code, 124) << r.err;
  EXPECT_TRUE(r.err.starts_with("korval: audio: ")) << r.err;
  EXPECT_NE(r.err.find("demo signal"), std::string::npos) << r.err;
}

TEST_F(HostRun, SameOptionsGiveIdenticalTracesAndScreenshots) {
  std::string first, second;
  for (const char* name : {"a", "b"}) {
    fs::create_directories(dir_ / name);
    Result r = run_korval({"--headless", "--run-for=3", "--keys=2:2", "--trace=trace.txt",
                           "--screenshot=1:text.png", "--screenshot=2.9:view.png"},
                          dir_ / name);
    EXPECT_EQ(r.code, 124) << r.err;
  }
  for (const char* file : {"trace.txt", "text.png", "view.png"}) {
    std::string a = slurp(dir_ / "a" / file), b = slurp(dir_ / "b" / file);
    EXPECT_FALSE(a.empty()) << file;
    EXPECT_TRUE(a == b) << file << " differs between two runs";
  }
  Image text, view;
  ASSERT_TRUE(read_png(dir_ / "a" / "text.png", text));
  ASSERT_TRUE(read_png(dir_ / "a" / "view.png", view));
  EXPECT_TRUE(text.paletted && view.paletted);
  EXPECT_EQ(text.width, 640);   // the load report in text mode
  EXPECT_EQ(view.width, 320);   // a live view in 320 x 400
  EXPECT_EQ(view.height, 400);
  // Every line: microseconds, in/out, four hex digits, two hex digits; or an irq.
  std::istringstream lines(slurp(dir_ / "a" / "trace.txt"));
  std::regex format("[0-9]+ ((in|out) [0-9a-f]{4} [0-9a-f]{2}|irq [0-9]+)");
  std::string line;
  int checked = 0;
  while (std::getline(lines, line) && checked < 5000) {
    ASSERT_TRUE(std::regex_match(line, format)) << line;
    ++checked;
  }
}

TEST_F(HostRun, TracePortsKeepsOnlyThoseAndTheInterrupts) {
  Result r = run_korval({"--headless", "--run-for=2", "--trace=t.txt", "--trace-ports=0x40-0x43,0x22e"}, dir_);
  EXPECT_EQ(r.code, 124);
  std::istringstream lines(slurp(dir_ / "t.txt"));
  std::string line;
  int irqs = 0, ports = 0;
  std::regex port_line("[0-9]+ (in|out) (004[0-3]|022e) [0-9a-f]{2}"), irq_line("[0-9]+ irq [0-9]+");
  while (std::getline(lines, line)) {
    if (std::regex_match(line, irq_line)) ++irqs;
    else if (std::regex_match(line, port_line)) ++ports;
    else FAIL() << line;
  }
  EXPECT_GT(irqs, 0);
  EXPECT_GT(ports, 0);
}

TEST_F(HostRun, KeysReachTheProgramAndItsConsoleIsUtf8) {
  Result r = run_korval({"--headless", "--run-for=20", "--keys=3:ESC"}, dir_);
  EXPECT_EQ(r.code, 0) << "ESC at 3 s should end the program before --run-for";
  EXPECT_NE(r.out.find("Grün"), std::string::npos);  // code page 437 0x81, as UTF-8
  Result broken = run_korval({"--headless", "--run-for=20", "--keys=3:CTRL+BREAK"}, dir_);
  EXPECT_EQ(broken.code, 254);
}

// Ctrl+C in the terminal is Ctrl-Break: the program's own notice and 254.
TEST_F(HostRun, InterruptSignalIsCtrlBreak) {
  Result r = run_korval({"--headless", "--clock=real", "--run-for=20"}, dir_, {},
                        {SIGINT, "INIT: Durchsuche Befehlszeile"});
  EXPECT_EQ(r.code, 254) << r.err;
  EXPECT_NE(r.out.find("KORVAL: Abbruch durch Strg-Untbr."), std::string::npos) << r.out;
}

TEST_F(HostRun, FramesAreNumberedFromOne) {
  Result r = run_korval({"--headless", "--run-for=0.1", "--frames=frames"}, dir_);
  EXPECT_EQ(r.code, 124);
  // 70 frames a second: 7 in the first tenth of a second.
  for (const char* name : {"000001.png", "000007.png"}) {
    Image frame;
    EXPECT_TRUE(read_png(dir_ / "frames" / name, frame)) << name;
    EXPECT_TRUE(frame.paletted);
  }
  EXPECT_FALSE(fs::exists(dir_ / "frames" / "000008.png"));
}

// The window's contents at the centre of each screen pixel's 4:3 area equal
// the screenshot of the same moment: in the scope, after the picture
// changed in part (a new view, the trace colour cycling in the DAC), and
// after the text screen between views.
void expect_window_matches(const fs::path& dir, const std::vector<std::string>& env) {
  const char* moments[] = {"1.8", "2.6", "3.4", "4.4"};
  std::vector<std::string> args = {"--clock=virtual", "--audio=demo", "--run-for=4.6",
                                   "--keys=1:1 2.2:2 3:F6 3.8:0"};
  for (const char* t : moments) {
    args.push_back(std::string("--screenshot=") + t + ":screen" + t + ".png");
    args.push_back(std::string("--window-shot=") + t + ":window" + t + ".png");
  }
  Result r = run_korval(args, dir, env);
  ASSERT_EQ(r.code, 124) << r.err;
  for (const char* t : moments) {
    SCOPED_TRACE(std::string("at ") + t);
    Image screen, window;
    ASSERT_TRUE(read_png(dir / (std::string("screen") + t + ".png"), screen));
    ASSERT_TRUE(read_png(dir / (std::string("window") + t + ".png"), window)) << r.err;
    EXPECT_FALSE(window.paletted);
    int area_w = std::min(window.width, window.height * 4 / 3), area_h = area_w * 3 / 4;
    int left = (window.width - area_w) / 2, top = (window.height - area_h) / 2;
    int mismatches = 0, lit = 0;
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x) {
        int wx = left + (2 * x + 1) * area_w / (2 * screen.width);
        int wy = top + (2 * y + 1) * area_h / (2 * screen.height);
        const uint8_t* s = &screen.rgb[(y * screen.width + x) * 3];
        const uint8_t* w = &window.rgb[(wy * window.width + wx) * 3];
        if (s[0] | s[1] | s[2]) ++lit;
        if (s[0] != w[0] || s[1] != w[1] || s[2] != w[2]) ++mismatches;
      }
    EXPECT_GT(lit, 0) << "the view should show something";
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(HostRun, OffscreenWindowShowsTheMachinesScreen) {
  expect_window_matches(dir_, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
}

TEST_F(HostRun, XvfbWindowShowsTheMachinesScreen) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
  expect_window_matches(dir_, {"DISPLAY=" + x.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                               "SDL_AUDIODRIVER=dummy"});
}

// The two ways to the screen: the window surface scaled here, and a
// renderer's texture scaled by it.
TEST_F(HostRun, XvfbWindowShowsTheMachinesScreenOnEveryRenderer) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
  for (const char* renderer : {"software", "opengl"}) {
    SCOPED_TRACE(renderer);
    fs::path dir = dir_ / renderer;
    fs::create_directories(dir);
    std::vector<std::string> env{"DISPLAY=" + x.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                 "SDL_AUDIODRIVER=dummy", std::string("SDL_RENDER_DRIVER=") + renderer};
    // In a sanitizer build the leak check at exit cannot always stop the
    // threads of Mesa's software GL (its tracer then dies and the run ends
    // with 1); the other checks stay on. Other builds ignore the variable.
    if (std::string_view(renderer) == "opengl") {
      const char* asan = std::getenv("ASAN_OPTIONS");
      env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    }
    expect_window_matches(dir, env);
  }
}

TEST_F(HostRun, WithoutADisplayATourIsWritten) {
  Result r = run_korval({"--audio=demo"}, dir_, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(fs::canonical(dir_ / "korval-tour").string()), std::string::npos) << r.err;
  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "korval-tour")) {
    Image image;
    EXPECT_TRUE(read_png(entry.path(), image)) << entry.path();
    ++pictures;
  }
  EXPECT_EQ(pictures, 7);
  // A second tour does not overwrite the first.
  Result again = run_korval({"--audio=demo"}, dir_, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  EXPECT_EQ(again.code, 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "korval-tour-2"));
}

// A song that ends before the tour's first picture leaves no empty folder.
TEST_F(HostRun, ATourWithoutPicturesLeavesNoFolder) {
  wav_file::write_wav(dir_ / "short.wav", 22050, 1, std::vector<int16_t>(22050 / 2, 1000));
  Result r = run_korval({"--audio=short.wav"}, dir_, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("korval-tour"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "korval-tour")) << r.err;
}

}  // namespace
