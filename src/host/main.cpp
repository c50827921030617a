// korval: KORVAL on a model of a 1990s PC, in a window or headless.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "control/main.h"
#include "host/audio.h"
#include "host/front.h"
#include "host/options.h"
#include "host/setup.h"
#include "host/terminal.h"
#include "host/textfont.h"
#include "host/tour.h"
#include "host/window.h"
#include "hw/machine.h"

namespace {

constexpr int kExitBadOption = 2;

void say(const std::string& text) {
  std::fprintf(stderr, "korval: %s\n", text.c_str());
  std::fflush(stderr);
}

int fail(const std::string& text) {
  say(text);
  return kExitBadOption;
}

// With a display: the window. Without: a notice, and the tour instead.
std::unique_ptr<host::Window> open_window_or_plan_tour(host::Options& options) {
  std::string error;
  auto window = host::Window::open(error);
  if (window) return window;
  say(error + "; running a headless tour of the views instead");
  std::string folder = host::plan_tour(options, error);
  if (folder.empty()) say(error);
  else say("the tour's screenshots go to " + folder + "/");
  return nullptr;
}

// Sources that the host's sound system fills as time passes.
bool is_live_source(const std::string& source) {
  return source == "capture" || source == "monitor" || source.rfind("capture:", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error, notice;
  auto options = host::parse_options({argv + 1, argv + argc}, error);
  if (!options) return fail(error);
  if (options->help) return std::fputs(host::help_text().c_str(), stdout), 0;
  if (options->version) return std::fputs(host::version_text().c_str(), stdout), 0;

  auto audio = host::make_audio_source(host::audio_of(*options), options->loop, notice);
  if (!audio) return fail(notice);
  if (!notice.empty()) say(notice);
  if (is_live_source(host::audio_of(*options)) && host::clock_of(*options) == hw::ClockKind::virtual_time)
    say("live input arrives in real time: on the virtual clock the card hears gaps of silence; "
        "add --clock=real to record it whole");

  auto font = std::make_unique<hw::TextFont>();
  notice.clear();
  bool have_font = host::load_text_font(*font, notice);
  if (!notice.empty()) say(notice);

  host::terminal::catch_signals();
  std::unique_ptr<host::Window> window;
  if (!options->headless) window = open_window_or_plan_tour(*options);
  if (!window) host::terminal::start_keys();

  host::FrontEnd front(*options, std::move(window));
  if (!front.prepare(error)) return fail(error);
  hw::power_on(host::machine_config(*options, audio.get(), &front, have_font ? font.get() : nullptr));
  front.start();
  int code = hw::run_program(korval::main, host::dos_command_line(*options));
  if (!front.finish()) code = 2;
  host::terminal::restore();
  return code;
}
