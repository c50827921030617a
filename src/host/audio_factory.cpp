// The kinds of audio source a jack takes, one row each: how the option
// names it, how it opens, and what the host must know of it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "host/audio.h"
#include "host/file_source.h"
#include "host/pcm_source.h"
#include "host/synth_sources.h"
#include "host/capture_source.h"
#include "host/pulse.h"

namespace host {
namespace {

constexpr double kDefaultAmplitude = 0.5;
constexpr double kHighestToneHz = 100'000;

bool parse_number(const std::string& text, double& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(value);
}

// HZ[:AMPLITUDE]
std::unique_ptr<AudioSource> make_tone(const std::string& args, std::string& message) {
  size_t colon = args.find(':');
  double hz = 0, amplitude = kDefaultAmplitude;
  bool good = parse_number(args.substr(0, colon), hz) && hz > 0 && hz <= kHighestToneHz;
  if (good && colon != std::string::npos)
    good = parse_number(args.substr(colon + 1), amplitude) && amplitude >= 0 && amplitude <= 1;
  if (!good) {
    message = "bad audio source 'tone:" + args +
              "': expected tone:HZ[:AMPLITUDE], HZ above 0 (at most 100000), AMPLITUDE from 0 to 1";
    return nullptr;
  }
  return std::make_unique<ToneSource>(hz, amplitude);
}

bool same_letters(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool contains_letters(const std::string& text, const std::string& part) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return lower(text).find(lower(part)) != std::string::npos;
}

// A device by its name, or by a part of it when only one name has it.
std::unique_ptr<AudioSource> make_named_capture(const std::string& wanted, std::string& message) {
  if (wanted.empty()) {
    message = "bad audio source 'capture:': no device name after the colon";
    return nullptr;
  }
  auto names = capture_device_names();
  std::vector<std::string> matches = matching_names(names, wanted);
  if (matches.size() != 1) {
    message = (matches.empty() ? "no recording device named '" : "more than one recording device matches '") +
              wanted + "'; the recording devices are:";
    for (const auto& n : names) message += " '" + n + "'";
    if (names.empty()) message += " (none)";
    return nullptr;
  }
  return CaptureSource::open(matches[0], message);
}

// monitor: the default output's monitor or an error, like capture.
// auto: the monitor, else the default recording device, else the demo;
// the notice says which it is.
std::unique_ptr<AudioSource> make_live(bool monitor_only, std::string& message) {
  std::string monitor = monitor_device_name();
  std::string error;
  if (!monitor.empty()) {
    if (auto source = CaptureSource::open(monitor, error)) {
      if (!monitor_only) message = "audio: recording what the host plays (" + monitor + ")";
      return source;
    }
  }
  std::string no_monitor = monitor.empty() ? "no monitor of the default output"
                                           : "cannot record the monitor (" + error + ")";
  if (monitor_only) {
    message = "audio: " + no_monitor + " (a sound server such as PipeWire or PulseAudio offers one)";
    return nullptr;
  }
  if (auto source = CaptureSource::open("", error)) {
    message = "audio: " + no_monitor + "; recording the default input device";
    return source;
  }
  message = "audio: " + no_monitor + " and " + error + "; playing the built-in demo signal";
  return std::make_unique<DemoSource>();
}

// PATH[:RATE:CHANNELS:FORMAT] after "fifo:", or [:RATE:CHANNELS:FORMAT]
// after "-". A path may hold colons itself: the last three fields are the
// layout only when the first of them is a number.
std::unique_ptr<AudioSource> make_raw(const std::string& source, const std::string& rest, bool from_stdin,
                                      bool loop, std::string& message) {
  std::string path = rest, layout_text;
  if (from_stdin) {
    if (!rest.empty() && rest[0] != ':') {
      message = "bad audio source '" + source + "': expected - or -:RATE:CHANNELS:FORMAT "
                "(file:PATH reads a file whose name begins with -)";
      return nullptr;
    }
    path.clear();
    if (!rest.empty()) layout_text = rest.substr(1);
    if (rest == ":") {
      message = "bad audio source '" + source + "': expected a layout RATE:CHANNELS:FORMAT after -:";
      return nullptr;
    }
  } else {
    size_t third = std::string::npos, colons = 0;
    for (size_t i = rest.size(); i-- > 0 && colons < 3;)
      if (rest[i] == ':' && ++colons == 3) third = i;
    double rate = 0;
    if (third != std::string::npos &&
        parse_number(rest.substr(third + 1, rest.find(':', third + 1) - third - 1), rate)) {
      path = rest.substr(0, third);
      layout_text = rest.substr(third + 1);
    }
    if (path.empty()) {
      message = "bad audio source '" + source + "': no FIFO named";
      return nullptr;
    }
  }
  PcmLayout layout;
  if (!layout_text.empty() && !parse_pcm_layout(layout_text, layout, message)) {
    message = "bad audio source '" + source + "': " + message;
    return nullptr;
  }
  auto pcm = PcmSource::open(path, layout, message);
  if (pcm && loop) message = "audio: --loop repeats files only; raw samples play once";
  return pcm;
}

// How a row's source is made: `args` is what follows the prefix and its
// colon (or the whole text for a plain path), `whole` the option's text.
using Maker = std::unique_ptr<AudioSource> (*)(const std::string& args, const std::string& whole, bool loop,
                                               std::string& message);

struct SourceKind {
  std::string_view prefix;
  bool alone;               // "PREFIX" by itself is this kind
  bool with_args;           // "PREFIX:ARGS" is this kind
  std::string_view usage;   // for --help
  SourceTraits traits;
  Maker make;
};

const SourceKind kKinds[] = {
    {"auto", true, false, "auto", {false, true, false},
     [](const std::string&, const std::string&, bool, std::string& m) { return make_live(false, m); }},
    {"capture", true, true, "capture, capture:NAME", {true, true, false},
     [](const std::string& args, const std::string& whole, bool, std::string& m) -> std::unique_ptr<AudioSource> {
       if (whole == "capture") return CaptureSource::open("", m);
       return make_named_capture(args, m);
     }},
    {"monitor", true, false, "monitor", {true, true, false},
     [](const std::string&, const std::string&, bool, std::string& m) { return make_live(true, m); }},
    {"demo", true, false, "demo", {false, false, false},
     [](const std::string&, const std::string&, bool, std::string&) -> std::unique_ptr<AudioSource> {
       return std::make_unique<DemoSource>();
     }},
    {"silence", true, false, "silence", {false, false, false},
     [](const std::string&, const std::string&, bool, std::string&) -> std::unique_ptr<AudioSource> {
       return std::make_unique<SilenceSource>();
     }},
    {"tone", true, true, "tone:HZ[:AMP]", {false, false, false},
     [](const std::string& args, const std::string&, bool, std::string& m) { return make_tone(args, m); }},
    {"fifo", false, true, "fifo:PATH[:RATE:CH:FMT]", {false, false, true},
     [](const std::string& args, const std::string& whole, bool loop, std::string& m) {
       return make_raw(whole, args, false, loop, m);
     }},
    {"-", true, true, "-[:RATE:CH:FMT]", {false, false, true},
     [](const std::string&, const std::string& whole, bool loop, std::string& m) {
       return make_raw(whole, whole.substr(1), true, loop, m);
     }},
    {"file", false, true, "file:PATH or PATH", {false, false, false},
     [](const std::string& args, const std::string& whole, bool loop, std::string& m) -> std::unique_ptr<AudioSource> {
       if (args.empty()) {
         m = "bad audio source '" + whole + "': no file named";
         return nullptr;
       }
       return FileSource::open(args, loop, m);
     }},
};

const SourceKind& row(std::string_view prefix) {
  return *std::find_if(std::begin(kKinds), std::end(kKinds), [&](const SourceKind& k) { return k.prefix == prefix; });
}

// The row `source` is of, and its arguments. A word that no row's prefix
// begins is a path, as is any text after "file:".
const SourceKind& kind_of(const std::string& source, std::string& args) {
  for (const SourceKind& kind : kKinds) {
    std::string prefix(kind.prefix);
    if (kind.alone && source == prefix) return args.clear(), kind;
    if (kind.with_args && source.starts_with(prefix + ":")) return args = source.substr(prefix.size() + 1), kind;
  }
  // Anything else after a "-" is still meant for standard input; its own
  // check names the fault.
  if (source.starts_with("-")) return args = source.substr(1), row("-");
  args = source;
  return row("file");
}

}  // namespace

std::vector<std::string> matching_names(const std::vector<std::string>& names, const std::string& wanted) {
  std::vector<std::string> matches;
  for (const auto& n : names)
    if (same_letters(n, wanted)) return {n};
  for (const auto& n : names)
    if (contains_letters(n, wanted)) matches.push_back(n);
  return matches;
}

std::unique_ptr<AudioSource> make_audio_source(const std::string& source, bool loop, std::string& error_or_notice) {
  error_or_notice.clear();
  std::string args;
  const SourceKind& kind = kind_of(source, args);
  // Recording devices through the sound server when one answers (pulse.h).
  PulseServer server;
  if (kind.traits.may_be_device && sound_server_wanted() && ask_pulse_server(server))
    return pulse_source(server, source, error_or_notice);
  return kind.make(args, source, loop, error_or_notice);
}

SourceTraits source_traits(const std::string& source) {
  std::string args;
  return kind_of(source, args).traits;
}

std::string source_usage() {
  std::string text;
  for (const SourceKind& kind : kKinds) text += (text.empty() ? "" : ", ") + std::string(kind.usage);
  return text;
}

std::string source_title(const std::string& source) {
  std::string args;
  if (&kind_of(source, args) != &row("file")) return source;
  return std::filesystem::path(args).filename().string();
}

}  // namespace host
