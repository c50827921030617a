/*
 * Turns the options into audio sources and lends them to the machine. The functions share the
 * table from jack_options, whose order must match the arrays of plugs, since both are indexed by
 * the same i. PluggedJacks owns the sources; plug_into passes on bare pointers, so the struct has
 * to outlive the machine's run. plug_jacks comes before plug_output_jacks, which drops its
 * messages as already told.
 */
#include "host/jacks.h"

#include "host/audio.h"
#include "host/list_source.h"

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

std::unique_ptr<AudioSource> make_line_source(const Options& options, std::string& error_or_notice) {
  if (options.files.size() > 1) {
    // Text left over from the caller would otherwise pass for a notice once the list has opened.
    error_or_notice.clear();
    return ListSource::open(options.files, options.loop, error_or_notice);
  }
  return make_audio_source(audio_of(options), options.loop, error_or_notice);
}

bool plug_jacks(const Options& options, PluggedJacks& jacks, std::string& error) {
  std::unique_ptr<AudioSource>* plugs[] = {&jacks.line, &jacks.cd, &jacks.mic};
  auto given = jack_options(options);
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i].source.empty()) continue;
    std::string message;
    *plugs[i] = i == 0 ? make_line_source(options, message) : make_audio_source(given[i].source, options.loop, message);
    if (!*plugs[i]) {
      // LINE's message goes out bare, as its source may come from plain words instead of an
      // option; the others read "--cd: ...".
      error = i == 0 ? message : "--" + std::string(given[i].label) + ": " + message;
      return false;
    }
    // Text from a source that did open is a notice, not an error.
    if (!message.empty()) jacks.notices.push_back(message);
  }
  return true;
}

bool plug_output_jacks(const Options& options, PluggedJacks& jacks) {
  std::unique_ptr<AudioSource>* plugs[] = {&jacks.line_out, &jacks.cd_out, &jacks.mic_out};
  auto given = jack_options(options);
  bool left_out = false;
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i].source.empty()) continue;
    bool once = source_traits(given[i].source).read_once;
    left_out = left_out || once;
    std::string ignored;  // the ADC's plug has told already
    // A read-once source gets a plug of silence, so its slot is filled without opening the source
    // again.
    if (once) *plugs[i] = make_audio_source("silence", false, ignored);
    else if (i == 0) *plugs[i] = make_line_source(options, ignored);
    else *plugs[i] = make_audio_source(given[i].source, options.loop, ignored);
  }
  return left_out;
}

void plug_into(hw::MachineConfig& machine, const PluggedJacks& jacks) {
  // A jack without an option is passed as null.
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

bool any_device_source(const Options& options) {
  for (const auto& source : plugged_sources(options))
    if (source_traits(source).device) return true;
  return false;
}

}  // namespace host
