// korval: KORVAL on a model of a 1990s PC, in a window or headless.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "control/main.h"
#include "host/exit_codes.h"
#include "host/front.h"
#include "host/help_sheet.h"
#include "host/options.h"
#include "host/playback.h"
#include "host/setup.h"
#include "host/terminal.h"
#include "host/textfont.h"
#include "host/tour.h"
#include "host/window.h"
#include "hw/machine.h"

namespace {

void say(const std::string& text) {
  std::fprintf(stderr, "korval: %s\n", text.c_str());
  std::fflush(stderr);
}

// Hands back the exit code, so that main can report and return in one statement.
int fail(const std::string& text) {
  say(text);
  return host::kExitBadInput;
}

// With a display: the window. Without: a notice, and the tour instead,
// whose folder goes to `tour_folder`.
std::unique_ptr<host::Window> open_window_or_plan_tour(host::Options& options, std::string& tour_folder) {
  std::string error;
  auto window = host::Window::open(error);
  if (window) return window;
  say(error + "; running a headless tour of the views instead");
  // plan_tour gets the options by a reference it can write through, so this has to run before the
  // front end and the machine's configuration are built from them. An empty folder means that no
  // tour was planned; the run still goes on without a window.
  tour_folder = host::plan_tour(options, error);
  if (tour_folder.empty()) say(error);
  else say("the tour's screenshots go to " + tour_folder + "/");
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error, notice;
  auto options = host::parse_options({argv + 1, argv + argc}, error);
  if (!options) return fail(error);
  // The comma makes the value returned 0, whatever fputs gives.
  if (options->help) return std::fputs(host::help_text().c_str(), stdout), 0;
  if (options->list_audio) return host::print_audio_devices();
  if (options->version) return std::fputs(host::version_text().c_str(), stdout), 0;
  for (const std::string& text : options->notices) say(text);

  host::PluggedJacks jacks;
  // The jacks are opened before signals are caught or keys started, so a failure here can return
  // without restoring the terminal.
  if (!host::plug_jacks(*options, jacks, error)) return fail(error);
  for (const auto& line : jacks.notices) say(line);
  if (host::any_device_source(*options) && host::clock_of(*options) == hw::ClockKind::virtual_time)
    say("live input arrives in real time: on the virtual clock the card hears gaps of silence; "
        "add --clock=real to record it whole");

  // Declared in main because the machine is given a bare pointer to it below.
  auto font = std::make_unique<hw::TextFont>();
  notice.clear();
  bool have_font = host::load_text_font(*font, notice);
  if (!notice.empty()) say(notice);

  host::terminal::catch_signals();
  std::unique_ptr<host::Window> window;
  std::string tour_folder;
  if (!options->headless) window = open_window_or_plan_tour(*options, tour_folder);
  if (window) window->set_title(host::window_title(*options));
  if (window && have_font)
    window->set_help_sheet(host::render_help_sheet(host::keys_text() + "\nAny key closes this sheet.\n", *font));
  // Also reached when a window was wanted but could not be opened.
  if (!window) host::terminal::start_keys();
  std::unique_ptr<host::Playback> playback;
  notice.clear();
  if (!host::start_listening(*options, window != nullptr, jacks, playback, notice, error)) {
    host::terminal::restore();
    return fail(error);
  }
  if (!notice.empty()) say(notice);

  // The window moves into the front end, leaving `window` null; tests of it belong above this
  // line.
  host::FrontEnd front(*options, std::move(window));
  if (!front.prepare(error, jacks.line.get())) return fail(error);
  // The front end borrows the playback and the jacks; being declared after them, it is destroyed
  // before them.
  front.play_output(playback.get());
  front.seek_with(jacks.line_out.get());
  hw::MachineConfig machine = host::machine_config(*options, jacks.line.get(), &front, have_font ? font.get() : nullptr);
  // Fills in the jacks' pointers, so it has to come before power_on takes the configuration.
  host::plug_into(machine, jacks);
  hw::power_on(machine);
  front.start();
  int code = hw::run_program(korval::main, host::dos_command_line(*options));
  // A failed finish replaces the program's own exit code, even a 0.
  if (!front.finish()) code = host::kExitBadInput;
  host::finish_tour(tour_folder);
  // Looked at only now, so that the front end and the tour have been finished even when a signal
  // ended the run.
  if (int sig = host::terminal::end_signal()) host::terminal::end_by(sig);
  host::terminal::restore();
  return code;
}
