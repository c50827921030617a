#include "host/jacks.h"

#include "host/audio.h"

namespace host {
namespace {

// A jack's source and its label in messages, LINE, CD and MIC in order.
struct JackOption {
  const char* label;
  std::string source;
};

std::vector<JackOption> jack_options(const Options& options) {
  return {{"line", audio_of(options)}, {"cd", options.cd}, {"mic", options.mic}};
}

}  // namespace

bool plug_jacks(const Options& options, PluggedJacks& jacks, std::string& error) {
  std::unique_ptr<hw::InputJack>* plugs[] = {&jacks.line, &jacks.cd, &jacks.mic};
  auto given = jack_options(options);
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i].source.empty()) continue;
    std::string message;
    *plugs[i] = make_audio_source(given[i].source, options.loop, message);
    if (!*plugs[i]) {
      error = i == 0 ? message : "--" + std::string(given[i].label) + ": " + message;
      return false;
    }
    if (!message.empty()) jacks.notices.push_back(message);
  }
  return true;
}

bool plug_output_jacks(const Options& options, PluggedJacks& jacks) {
  std::unique_ptr<hw::InputJack>* plugs[] = {&jacks.line_out, &jacks.cd_out, &jacks.mic_out};
  auto given = jack_options(options);
  bool left_out = false;
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i].source.empty()) continue;
    left_out = left_out || read_once(given[i].source);
    std::string ignored;  // the ADC's plug has told already
    *plugs[i] = make_audio_source(read_once(given[i].source) ? "silence" : given[i].source, options.loop, ignored);
  }
  return left_out;
}

void plug_into(hw::MachineConfig& machine, const PluggedJacks& jacks) {
  machine.input = jacks.line.get();
  machine.cd = jacks.cd.get();
  machine.mic = jacks.mic.get();
  machine.output_plugs = {jacks.line_out.get(), jacks.cd_out.get(), jacks.mic_out.get()};
}

std::vector<std::string> plugged_sources(const Options& options) {
  std::vector<std::string> sources;
  for (const auto& jack : jack_options(options))
    if (!jack.source.empty()) sources.push_back(jack.source);
  return sources;
}

bool read_once(const std::string& source) {
  return source == "-" || source.starts_with("-:") || source.starts_with("fifo:");
}

bool is_live_source(const std::string& source) {
  return source == "capture" || source == "monitor" || source.rfind("capture:", 0) == 0;
}

bool any_live_source(const Options& options) {
  for (const auto& source : plugged_sources(options))
    if (is_live_source(source)) return true;
  return false;
}

}  // namespace host
