// --audio=SOURCE: which source goes into the card's LINE input.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "host/audio.h"
#include "host/audio_sources.h"

namespace host {
namespace {

constexpr double kDefaultAmplitude = 0.5;
constexpr double kHighestToneHz = 100'000;

bool starts_with(const std::string& s, const char* prefix, std::string& rest) {
  size_t n = std::char_traits<char>::length(prefix);
  if (s.compare(0, n, prefix) != 0) return false;
  rest = s.substr(n);
  return true;
}

bool parse_number(const std::string& text, double& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(value);
}

// HZ[:AMPLITUDE]
std::unique_ptr<hw::InputJack> make_tone(const std::string& args, std::string& message) {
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
std::unique_ptr<hw::InputJack> make_named_capture(const std::string& wanted, std::string& message) {
  if (wanted.empty()) {
    message = "bad audio source 'capture:': no device name after the colon";
    return nullptr;
  }
  auto names = capture_device_names();
  std::vector<std::string> matches;
  for (const auto& n : names)
    if (same_letters(n, wanted)) matches = {n};
  if (matches.empty())
    for (const auto& n : names)
      if (contains_letters(n, wanted)) matches.push_back(n);
  if (matches.size() != 1) {
    message = (matches.empty() ? "no recording device named '" : "more than one recording device matches '") +
              wanted + "'; the recording devices are:";
    for (const auto& n : names) message += " '" + n + "'";
    if (names.empty()) message += " (none)";
    return nullptr;
  }
  return CaptureSource::open(matches[0], message);
}

// monitor and auto: the default output's monitor, else the default
// recording device, else the demo; the notice says which it is.
std::unique_ptr<hw::InputJack> make_live(bool monitor_only, std::string& message) {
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
  if (auto source = CaptureSource::open("", error)) {
    message = "audio: " + no_monitor + "; recording the default input device";
    return source;
  }
  message = "audio: " + no_monitor + " and " + error + "; playing the built-in demo signal";
  return std::make_unique<DemoSource>();
}

}  // namespace

std::unique_ptr<hw::InputJack> make_audio_source(const std::string& source, bool loop,
                                                 std::string& error_or_notice) {
  error_or_notice.clear();
  std::string rest;
  if (source == "silence") return std::make_unique<SilenceSource>();
  if (source == "demo") return std::make_unique<DemoSource>();
  if (starts_with(source, "tone:", rest)) return make_tone(rest, error_or_notice);
  if (source == "tone") return make_tone("", error_or_notice);
  if (source == "capture") return CaptureSource::open("", error_or_notice);
  if (starts_with(source, "capture:", rest)) return make_named_capture(rest, error_or_notice);
  if (source == "monitor") return make_live(true, error_or_notice);
  if (source == "auto") return make_live(false, error_or_notice);
  std::string path = starts_with(source, "file:", rest) ? rest : source;
  if (path.empty()) {
    error_or_notice = "bad audio source '" + source + "': no file named";
    return nullptr;
  }
  return FileSource::open(path, loop, error_or_notice);
}

std::optional<hw::Nanos> source_length(const hw::InputJack& source) {
  auto file = dynamic_cast<const FileSource*>(&source);
  return file ? file->length() : std::nullopt;
}

}  // namespace host
