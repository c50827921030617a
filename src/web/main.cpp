// korval in a web page: the same machine and program as the window's,
// in a worker of the page (site/worker.js), which hands over the options
// as a command line and the files the user gave in the module's file
// system: the DOS folder /dos, decoded sound in /input, the shipped data
// in /korval and the console font's ROM in /rom.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "control/main.h"
#include "host/exit_codes.h"
#include "host/synth_sources.h"
#include "host/options.h"
#include "host/setup.h"
#include "hw/machine.h"
#include "web/bridge.h"
#include "web/front.h"
#include "web/sources.h"

namespace host {
// The page writes no video files.
std::string check_video(const VideoSettings&) { return "--video: video files are not made in the browser"; }
}  // namespace host

namespace {

constexpr const char* kDosFolder = "/dos";
constexpr const char* kFontRom = "/rom/TEXTFONT.ROM";

int fail(const std::string& text) {
  web::bridge::post_notice(text);
  web::bridge::post_exit(host::kExitBadInput);
  return host::kExitBadInput;
}

// What the page can do of the window's options: files it would write,
// host folders and devices have no place in a browser.
std::string refused_option(const host::Options& o) {
  if (!o.trace_file.empty()) return "--trace";
  if (!o.frames_dir.empty()) return "--frames";
  if (!o.video.file.empty()) return "--video";
  if (!o.drives.empty()) return "--drive";
  if (!o.cd.empty() || !o.mic.empty()) return "--cd and --mic";
  return {};
}

// The LINE source: the page asks for `demo` until the user chooses the
// microphone (`capture`) or a file.
std::unique_ptr<host::AudioSource> line_source(const std::string& audio, bool loop, std::string& error) {
  if (audio == "auto" || audio == "demo") return std::make_unique<host::DemoSource>();
  if (audio == "silence") return std::make_unique<host::SilenceSource>();
  if (audio == "capture" || audio == "monitor") return std::make_unique<web::Microphone>();
  if (audio.rfind("tone:", 0) == 0) {
    char* end = nullptr;
    double hz = std::strtod(audio.c_str() + 5, &end);
    double amplitude = *end == ':' ? std::strtod(end + 1, &end) : 0.5;
    if (*end == 0 && hz > 0 && amplitude >= 0 && amplitude <= 1)
      return std::make_unique<host::ToneSource>(hz, amplitude);
    error = "--audio: a tone is tone:HZ[:AMPLITUDE 0..1], not " + audio;
    return nullptr;
  }
  std::string path = audio.rfind("file:", 0) == 0 ? audio.substr(5) : audio;
  return web::DecodedFile::open(path, loop, error);
}

bool load_font(hw::TextFont& font) {
  std::ifstream in(kFontRom, std::ios::binary);
  return in.read(reinterpret_cast<char*>(font.rows16.data()), font.rows16.size()) &&
         in.read(reinterpret_cast<char*>(font.rows8.data()), font.rows8.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = host::parse_options({argv + 1, argv + argc}, error);
  if (!options) return fail(error);
  if (std::string refused = refused_option(*options); !refused.empty())
    return fail(refused + " is not available in the browser");
  for (const std::string& text : options->notices) web::bridge::post_notice(text);
  if (chdir(kDosFolder) != 0) return fail("the DOS folder is missing");

  std::string audio = host::audio_of(*options);
  auto line = line_source(audio, options->loop, error);
  if (!line) return fail(error);
  bool file = dynamic_cast<web::DecodedFile*>(line.get()) != nullptr;
  bool listen = host::clock_of(*options) == hw::ClockKind::real &&
                (options->listen == "on" || (file && options->listen != "off"));

  auto font = std::make_unique<hw::TextFont>();
  bool have_font = load_font(*font);
  if (!have_font) web::bridge::post_notice("the console font is missing: text shows as blocks");

  web::Front front(*options, line.get(), listen);
  hw::MachineConfig machine = host::machine_config(*options, line.get(), &front, have_font ? font.get() : nullptr);
  hw::power_on(machine);
  front.start();
  int code = hw::run_program(korval::main, host::dos_command_line(*options));
  web::bridge::post_exit(code);
  return code;
}
