/*
 * Turns the command line into an Options value and writes the texts shown to the user: help, key
 * list, version, window title and play position. A table pairs each option name with its help text
 * and, when it takes a value, a setter; parse_options() looks names up there and help_text()
 * prints from the same rows, so the two stay in step. Setters check a value and store it in
 * Options, while checks that span several options wait until the words are read. clock_of() and
 * audio_of() fill in defaults that depend on the finished Options, so they belong after parsing.
 */
#include "host/options.h"

#include "host/audio.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include "host/exit_codes.h"

#include "control/startup.h"

namespace host {
namespace {

namespace fs = std::filesystem;

using Setter = bool (*)(Options& o, const std::string& value, std::string& error);

// One row serves both parsing and help. An empty `value` makes parse_options() call set_flag()
// instead of `set`, so the two fields must agree: a row with a placeholder needs a setter.
struct OptionRow {
  std::string_view name;   // without the leading "--"
  std::string_view value;  // the value's placeholder in --help; empty: a flag
  std::string_view help;
  // Null in the flag rows, which set_flag() handles by name. It returns false with the reason in
  // `error`; parse_options() puts the option's name in front.
  Setter set;
  // The option is parsed as usual but help_text() skips its row.
  bool hidden = false;
};

// A folder the user named, or not: a name too long for the system or a
// loop of symbolic links is not a folder, and must not end the process.
bool is_folder(const fs::path& path) {
  // Passing `ec` selects the overload that answers false on failure instead of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Parses the whole of `s` or nothing: "12ms", " 12" and a value too large for T all give no
// number. A leading minus is read only when T is signed, so the unsigned callers refuse "-1".
template <typename T>
std::optional<T> number(std::string_view s, int base = 10) {
  // from_chars() does not accept a 0x prefix, so it is cut off first; "0x220" and "220" both give
  // 0x220. A bare "0x" leaves nothing and is refused below.
  if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) s.remove_prefix(2);
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The end check refuses trailing characters: for "22G" in base 16 parsing stops at G with no
  // error code, and only this comparison notices.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Both bounds are included, and `out` is written only on success, so callers can pass a field of
// Options directly and keep its default on failure.
bool in_range(std::string_view s, int lo, int hi, int& out, std::string& error) {
  auto n = number<int>(s);
  if (!n || *n < lo || *n > hi) {
    error.assign(1, '"').append(s).append("\" is not a number from ");
    error.append(std::to_string(lo)).append(" to ").append(std::to_string(hi));
    return false;
  }
  out = *n;
  return true;
}

// LEFT and RIGHT of "LEFT<separator>RIGHT", split at the first separator;
// nothing when there is none or RIGHT is empty.
std::optional<std::pair<std::string, std::string>> split_once(const std::string& v, char separator) {
  // Only the first separator counts, so the right part may hold more of them: "2.5:a:b.png" gives
  // "2.5" and "a:b.png". The left part may be empty; callers check it themselves.
  auto at = v.find(separator);
  if (at == std::string::npos || at + 1 == v.size()) return std::nullopt;
  return std::pair{v.substr(0, at), v.substr(at + 1)};
}

// Shared by --screenshot and --window-shot. Each call adds one shot to the list, which is what
// makes the options repeatable.
bool parse_shot(const std::string& v, std::vector<Shot>& shots, std::string& error) {
  auto parts = split_once(v, ':');
  auto time = parts ? parse_seconds(parts->first) : std::nullopt;
  if (!time) {
    error = "want TIME:FILE (seconds, e.g. 2.5:shot.png), not \"" + v + "\"";
    return false;
  }
  const std::string& file = parts->second;
  // A bare file name has an empty parent path, meaning the current folder, and needs no check. For
  // "out/shot.png" the folder "out" must exist already, so a mistyped folder is told at the start
  // and not when the shot is due.
  fs::path folder = fs::path(file).parent_path();
  if (!folder.empty() && !is_folder(folder)) {
    error = "no folder " + folder.string() + " for " + file;
    return false;
  }
  shots.push_back({*time, file});
  return true;
}

// Like the other setters that return error.empty(), this one relies on `error` being empty on
// entry; an old message left in it would make a good value fail. parse_options() passes a new
// string for each option.
bool set_clock(Options& o, const std::string& v, std::string& error) {
  if (v == "real") o.clock = hw::ClockKind::real;
  else if (v == "virtual") o.clock = hw::ClockKind::virtual_time;
  else error = "want real or virtual, not \"" + v + "\"";
  return error.empty();
}

// Serves both --audio and --line, so the later of the two wins. Only emptiness is checked here; an
// empty `audio` has the meaning "not given" for audio_of() and parse_options().
bool set_audio(Options& o, const std::string& v, std::string& error) {
  if (v.empty()) error = "needs a source (auto, capture, monitor, demo, silence, tone:HZ, a file)";
  o.audio = v;
  return error.empty();
}

// The common part of --cd and --mic: `jack` is the field of Options to fill.
bool set_jack(std::string& jack, const std::string& v, std::string& error) {
  if (v.empty()) error = "needs a source (capture, monitor, demo, silence, tone:HZ, a file ...)";
  jack = v;
  return error.empty();
}

bool set_cd(Options& o, const std::string& v, std::string& error) { return set_jack(o.cd, v, error); }
bool set_mic(Options& o, const std::string& v, std::string& error) { return set_jack(o.mic, v, error); }

bool set_listen(Options& o, const std::string& v, std::string& error) {
  if (v.empty()) error = "want auto, on, off or an output device's name (see --list-audio)";
  o.listen = v;
  return error.empty();
}

bool set_card(Options& o, const std::string& v, std::string& error) {
  if (v == "sb16") o.card.kind = hw::CardKind::sb16;
  else if (v == "pro") o.card.kind = hw::CardKind::pro;
  else if (v == "none") o.card.kind = hw::CardKind::none;
  else error = "want sb16, pro or none, not \"" + v + "\"";
  return error.empty();
}

// The card decodes 16 ports from its base, so the base must leave room.
bool set_card_port(Options& o, const std::string& v, std::string& error) {
  // Always read as hexadecimal, with or without 0x: "220" is port 0x220, not decimal 220.
  auto port = number<unsigned>(v, 16);
  // The highest base allowed, 0xFFF0, puts the last of the 16 ports at 0xFFFF, the end of the
  // 16-bit port range. It also makes the cast below lossless.
  if (!port || *port > 0xFFF0) {
    error = "want a hexadecimal port such as 220, not \"" + v + "\"";
    return false;
  }
  o.card.port = static_cast<uint16_t>(*port);
  return true;
}

bool set_card_irq(Options& o, const std::string& v, std::string& error) {
  return in_range(v, 0, 15, o.card.irq, error);
}

bool set_card_dma(Options& o, const std::string& v, std::string& error) {
  return in_range(v, 0, 3, o.card.dma, error);
}

bool set_memory(Options& o, const std::string& v, std::string& error) {
  // in_range() writes an int, so the value passes through a local; the range 0 to 640 makes the
  // cast to unsigned exact.
  int kb = 0;
  if (!in_range(v, 0, 640, kb, error)) return false;
  o.memory_kb = static_cast<uint32_t>(kb);
  return true;
}

bool set_keys(Options& o, const std::string& v, std::string& error) {
  // parse_key_script() writes its own message into `error` when the script is bad, and the keys
  // gathered so far stay as they are.
  auto keys = parse_key_script(v, error);
  if (!keys) return false;
  // A repeated --keys adds to the earlier scripts. The merged list is sorted by time again, and
  // the stable sort keeps keys of equal time in the order they were given.
  o.keys.insert(o.keys.end(), keys->begin(), keys->end());
  std::stable_sort(o.keys.begin(), o.keys.end(),
                   [](const TimedKey& a, const TimedKey& b) { return a.time < b.time; });
  return true;
}

bool set_screenshot(Options& o, const std::string& v, std::string& error) {
  return parse_shot(v, o.screenshots, error);
}

bool set_window_shot(Options& o, const std::string& v, std::string& error) {
  return parse_shot(v, o.window_shots, error);
}

bool set_frames(Options& o, const std::string& v, std::string& error) {
  if (v.empty()) error = "needs a folder";
  o.frames_dir = v;
  return error.empty();
}

bool set_run_for(Options& o, const std::string& v, std::string& error) {
  auto t = parse_seconds(v);
  // A time of zero is refused along with unreadable ones, since the machine would end before it
  // ran.
  if (!t || *t == 0) {
    error = "want seconds above 0, not \"" + v + "\"";
    return false;
  }
  o.run_for = *t;
  return true;
}

bool set_append(Options& o, const std::string& v, std::string& error) {
  // Drops the default folders that parse_options() put in, and those of an earlier --append: the
  // last one given replaces the whole list. With an empty value the loop does not run and the list
  // stays empty.
  o.append_dirs.clear();
  size_t pos = 0;
  while (pos <= v.size() && !v.empty()) {
    size_t end = v.find(':', pos);
    if (end == std::string::npos) end = v.size();
    std::string dir = v.substr(pos, end - pos);
    // Empty items are skipped, so "a::b" and "a:b:" both give a and b, and a stray colon never
    // stands for the current folder.
    if (!dir.empty()) {
      if (!is_folder(dir)) {
        error = "no folder \"" + dir + "\"";
        return false;
      }
      o.append_dirs.push_back(dir);
    }
    // After the last item `end` is v.size(), so `pos` becomes v.size() + 1 and the loop ends.
    pos = end + 1;
  }
  return true;
}

bool set_trace(Options& o, const std::string& v, std::string& error) {
  if (v.empty()) error = "needs a file";
  o.trace_file = v;
  return error.empty();
}

bool set_trace_ports(Options& o, const std::string& v, std::string& error) {
  // A later --trace-ports replaces the earlier ranges instead of adding to them.
  o.trace_ranges.clear();
  size_t pos = 0;
  // The `<=` lets an empty item at the very end be seen, so "40," and an empty value are refused
  // as bad ranges and not passed over.
  while (pos <= v.size()) {
    size_t end = v.find(',', pos);
    if (end == std::string::npos) end = v.size();
    std::string item = v.substr(pos, end - pos);
    size_t dash = item.find('-');
    // Without a dash `dash` is npos, so substr() takes the whole item and the range is a single
    // port: "40" gives 0x40 to 0x40. "0x220-0x22F" splits into 0x220 and 0x22F.
    auto lo = number<unsigned>(item.substr(0, dash), 16);
    auto hi = dash == std::string::npos ? lo : number<unsigned>(item.substr(dash + 1), 16);
    // Checking `hi` against 0xFFFF is enough for both ends, because `lo` is not above `hi` by
    // then; the casts below cannot cut anything off.
    if (!lo || !hi || *lo > *hi || *hi > 0xFFFF) {
      error = "bad range \"" + item + "\" (want e.g. 0x40-0x43,0x220-0x22F)";
      return false;
    }
    o.trace_ranges.push_back({static_cast<uint16_t>(*lo), static_cast<uint16_t>(*hi)});
    pos = end + 1;
  }
  return true;
}

// Gives the letter in upper case, so that "d" and "D" name the same drive when add_drive()
// compares them. The casts to unsigned char are needed because the cctype functions are undefined
// for negative values.
std::optional<char> drive_letter(std::string_view s) {
  if (s.size() != 1 || !std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
}

// Folder drives and floppy drives share one list, so a letter can be used once across --drive and
// --floppy together.
bool add_drive(Options& o, hw::DriveConfig drive, std::string& error) {
  for (const auto& d : o.drives)
    if (d.letter == drive.letter) {
      error = std::string("drive ") + drive.letter + ": is given twice";
      return false;
    }
  o.drives.push_back(std::move(drive));
  return true;
}

bool set_drive(Options& o, const std::string& v, std::string& error) {
  // The split at the first colon leaves later colons to the folder's name: "D:/a:b" mounts "/a:b"
  // as D.
  auto parts = split_once(v, ':');
  auto letter = parts ? drive_letter(parts->first) : std::nullopt;
  if (!letter) {
    error = "want L:DIR (e.g. D:/home/me/pictures), not \"" + v + "\"";
    return false;
  }
  const std::string& dir = parts->second;
  if (!is_folder(dir)) {
    error = "no folder \"" + dir + "\"";
    return false;
  }
  return add_drive(o, {*letter, dir, false}, error);
}

bool set_floppy(Options& o, const std::string& v, std::string& error) {
  // Both "A" and "A:" are accepted. A lone ":" becomes empty and drive_letter() refuses it.
  auto letter = drive_letter(v.ends_with(":") ? v.substr(0, v.size() - 1) : v);
  if (!letter) {
    error = "want a drive letter (e.g. A), not \"" + v + "\"";
    return false;
  }
  // A floppy drive has no host folder, hence the empty path; the last field marks it as a floppy.
  return add_drive(o, {*letter, "", true}, error);
}

// The file, the size and the codecs are checked together, once all are in.
bool set_video(Options& o, const std::string& v, std::string& error) {
  if (v.empty()) error = "needs a file";
  o.video.file = v;
  return error.empty();
}

// The usual 16:9 frames by name, or WIDTHxHEIGHT from 16 to 7680.
bool parse_size(const std::string& v, int& width, int& height, std::string& error) {
  struct Named {
    std::string_view name;
    int width, height;
  };
  static constexpr Named kNamed[] = {
      {"720p", 1280, 720}, {"1080p", 1920, 1080}, {"1440p", 2560, 1440}, {"2160p", 3840, 2160}};
  // Names are tried before the WIDTHxHEIGHT form; "1080p" gives 1920 by 1080.
  for (const Named& n : kNamed)
    if (v == n.name) {
      width = n.width;
      height = n.height;
      return true;
    }
  auto sides = split_once(v, 'x');
  auto w = sides ? number<int>(sides->first) : std::nullopt;
  auto h = sides ? number<int>(sides->second) : std::nullopt;
  // The bounds are included and apply to each side alone. An absent number counts as bad, which
  // covers a missing "x" too.
  auto good = [](std::optional<int> n) { return n && *n >= 16 && *n <= 7680; };
  if (!good(w) || !good(h)) {
    error = "want WIDTHxHEIGHT from 16 to 7680 (e.g. 960x720) or 720p, 1080p, 1440p, 2160p, not \"" + v + "\"";
    return false;
  }
  width = *w;
  height = *h;
  return true;
}

// The sides the encoders want (even ones for 4:2:0) are checked with the
// file, which names them.
bool set_video_size(Options& o, const std::string& v, std::string& error) {
  // Locals are not needed for safety against a bad value, as parse_size() writes both sides only
  // on success; set_screenshot_size() passes its fields directly for that reason.
  int w = 0, h = 0;
  if (!parse_size(v, w, h, error)) return false;
  o.video.width = w;
  o.video.height = h;
  return true;
}

bool set_screenshot_size(Options& o, const std::string& v, std::string& error) {
  return parse_size(v, o.screenshot_width, o.screenshot_height, error);
}

bool set_video_fit(Options& o, const std::string& v, std::string& error) {
  if (v == "fit") o.video.fit = Fit::fit;
  else if (v == "stretch") o.video.fit = Fit::stretch;
  else if (v == "fill") o.video.fit = Fit::fill;
  else error = "want fit, stretch or fill, not \"" + v + "\"";
  return error.empty();
}

bool set_video_quality(Options& o, const std::string& v, std::string& error) {
  std::string names;
  // Looks for the name and builds the list for the error message in the same pass. Three names A,
  // B and C read "A, B or C". The setting stored is the index into kVideoQualities, so the order
  // of that table matters to whoever reads it.
  for (size_t i = 0; i < std::size(kVideoQualities); ++i) {
    if (v == kVideoQualities[i].name) {
      o.video.quality = i;
      return true;
    }
    names += (i == 0 ? "" : i + 1 == std::size(kVideoQualities) ? " or " : ", ") + std::string(kVideoQualities[i].name);
  }
  error = "want " + names + ", not \"" + v + "\"";
  return false;
}

bool set_fps(Options& o, const std::string& v, std::string& error) {
  return in_range(v, 1, 240, o.video.fps, error);
}

bool set_video_codec(Options& o, const std::string& v, std::string& error) {
  if (v == "standard") o.video.lossless = false;
  else if (v == "lossless") o.video.lossless = true;
  else error = "want standard or lossless, not \"" + v + "\"";
  return error.empty();
}

// Rows are printed in this order. A new flag row also needs a branch in set_flag(), which
// otherwise ignores the name without a word. Line breaks in a help text are indented by
// help_text(), and the names in braces are filled in by with_values().
const OptionRow kOptions[] = {
    {"help", "", "show this help and exit", nullptr},
    {"version", "", "show the version and exit", nullptr},
    {"headless", "", "no window: the picture goes to screenshots and frames only\n"
                     "(default: a window when there is a display)", nullptr},
    {"clock", "real|virtual", "machine time (default: real with a window, virtual headless)", set_clock},
    // The kinds of source come first, from their table (audio.h).
    {"audio", "SOURCE", "(fifo: and - are raw samples, default 44100:2:s16le)\n"
                        "(default: auto with a window,\n"
                        "demo headless; auto is what the host plays, else the\n"
                        "default recording device, else demo)", set_audio},
    {"loop", "", "repeat the audio file, or the list of them", nullptr},
    {"line", "SOURCE", "the card's LINE input: the same as --audio", set_audio},
    {"cd", "SOURCE", "the card's CD input: any --audio source\n(default: unplugged)", set_cd},
    {"mic", "SOURCE", "the card's microphone input: any --audio source\n(default: unplugged)", set_mic},
    {"listen", "auto|on|off|DEVICE", "play the card's output on the host (default auto:\na file, the demo or a tone, in a window, real clock)", set_listen},
    {"list-audio", "", "list the host's capture devices, monitors and output\ndevices, and exit", nullptr},
    {"card", "sb16|pro|none", "the sound card: DSP 4.05, DSP 3.02 or none (default sb16)", set_card},
    {"card-port", "HEX", "the card's base port (default 220)", set_card_port},
    {"card-irq", "N", "the card's interrupt line, 0..15 (default 5)", set_card_irq},
    {"card-dma", "N", "the card's 8-bit DMA channel, 0..3 (default 1)", set_card_dma},
    {"memory", "KB", "free far memory when the program starts (default 560)", set_memory},
    {"keys", "SCRIPT", "timed keys \"TIME:KEY ...\", e.g. \"2:1 4.5:F4 9:ESC\"", set_keys},
    {"screenshot", "TIME:FILE", "the screen at that machine time as PNG (repeatable)", set_screenshot},
    {"screenshot-size", "WxH", "screenshots as RGB pictures of that size, scaled and\nfitted as the video is (default: the screen's own\n320x400 palette indices)", set_screenshot_size},
    {"frames", "DIR", "every presented frame as DIR/000001.png ...", set_frames},
    {"run-for", "SECONDS", "end the machine after that much machine time (exit code {run-for-exit})", set_run_for},
    {"append", "DIRS", "colon-separated folders for the program's data files, searched\n"
                       "after the current folder (default: ~/.config/korval, then the\n"
                       "shipped data; empty: none)", set_append},
    {"trace", "FILE", "one line per port access and interrupt", set_trace},
    {"trace-ports", "RANGES", "trace only these ports, e.g. 0x40-0x43,0x220-0x22F", set_trace_ports},
    {"drive", "L:DIR", "mount a host folder as drive L: (repeatable)", set_drive},
    {"floppy", "L", "drive L: is a floppy drive without a disk (repeatable)", set_floppy},
    {"hold", "", "at the end of an audio file, stay on silence instead of ending", nullptr},
    {"video", "FILE", "write the run as a video with sound: .mp4, .mkv or\n.webm (implies --headless unless --clock=real)", set_video},
    {"video-size", "WxH", "the video's picture, scaled without smoothing: even sides\nfor H.264 and VP9, at most 3840x2880 pixels, or 720p,\n1080p, 1440p, 2160p (default 960x720)", set_video_size},
    {"video-fit", "fit|stretch|fill", "how the 4:3 picture meets another shape: whole between\nblack bars (fit, the default), stretched over the frame,\nor filling it with its edges cut off; square pixels but\nfor stretch", set_video_fit},
    {"video-quality", "small|standard|fine", "the lossy encoders' trade of size against quality\n(default standard)", set_video_quality},
    {"fps", "N", "video frames a second, 1..240 (default {retrace-fps}, the VGA's rate)", set_fps},
    {"video-codec", "standard|lossless", "standard (default): H.264 and AAC (.mp4, .mkv), VP9\nand Opus (.webm); lossless: FFV1 and FLAC (.mkv)", set_video_codec},
    {"window-shot", "TIME:FILE", "", set_window_shot, true},
};

// A help text with the values that have their home elsewhere put in.
std::string with_values(std::string_view help) {
  // Taking the numbers from their constants keeps the help right when these change. A new name in
  // braces in a help text needs a pair here, or it is printed as it stands.
  const std::pair<std::string_view, std::string> values[] = {
      {"{run-for-exit}", std::to_string(kExitRunFor)},
      {"{retrace-fps}", std::to_string(kRetraceFps)},
  };
  std::string text(help);
  // The search goes on behind the inserted value, so a value that held its own name could not loop
  // forever.
  for (const auto& [name, value] : values)
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
      text.replace(at, name.size(), value);
  return text;
}

// Words into lines shorter than `width`, each ended.
std::string word_wrapped(const std::string& words, size_t width) {
  std::string text, line;
  size_t from = 0;
  while (from < words.size()) {
    size_t end = words.find(' ', from);
    if (end == std::string::npos) end = words.size();
    std::string word = words.substr(from, end - from);
    // The 1 is the space between words. With width 80, a line of 75 and a word of 3 make 79 and
    // stay together; a word of 4 makes 80 and starts a new line. A word longer than the width gets
    // a line of its own, unbroken.
    if (!line.empty() && line.size() + 1 + word.size() >= width) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    from = end + 1;
  }
  return line.empty() ? text : text + line + "\n";
}

// The names must match the flag rows of kOptions; parse_options() has looked the name up there
// before it calls this.
void set_flag(Options& o, std::string_view name) {
  if (name == "help") o.help = true;
  else if (name == "version") o.version = true;
  else if (name == "headless") o.headless = true;
  else if (name == "loop") o.loop = true;
  else if (name == "list-audio") o.list_audio = true;
  else if (name == "hold") o.hold = true;
}

// Takes the name without its dashes and wants an exact match, so abbreviations are not found. The
// pointer goes into the static table and stays valid.
const OptionRow* find_option(std::string_view name) {
  for (const auto& row : kOptions)
    if (row.name == name) return &row;
  return nullptr;
}

// -h, -v, -help: a word the user may have meant for the machine. DOS
// programs take "/X" and "X=..." words, never "-x".
bool looks_like_an_option(const std::string& arg) {
  // The letter after the dash is required, so "-" and "-5" raise no notice. The answer only
  // decides about the notice; the word goes to the program either way.
  return arg.size() >= 2 && arg[0] == '-' && std::isalpha(static_cast<unsigned char>(arg[1]));
}

// "korval song.flac": a plain word is a sound file the user means. The
// program takes only NAME=VALUE words and "?", "/?", and ignores every
// other word, so such a word is never one of its own; one that names no
// file is a mistake to be told, not a word to be dropped silently.
bool is_program_word(const std::string& arg) {
  // The test for = comes before any look at the disk, so a sound file with = in its name goes to
  // the program as a plain word; --audio=FILE can still name it.
  return arg.find('=') != std::string::npos || arg == "?" || arg == "/?" || arg.starts_with("-");
}

// Refuses only what is missing, cannot be examined or is a folder. Whether the content is sound is
// not looked at here.
bool check_sound_file(const std::string& arg, std::string& error) {
  std::error_code ec;
  auto status = fs::status(arg, ec);
  // Both failing branches fall through to the shared hint below, which tells how to pass words on
  // to the program; only a usable file returns early.
  if (ec || !fs::exists(status)) error = "no such file '" + arg + "'";
  else if (fs::is_directory(status)) error = "'" + arg + "' is a folder, not a sound file";
  else return true;
  error += " (words for the program hold = or are ? or /?; more go after --)";
  return false;
}

// The user's own data files: $XDG_CONFIG_HOME/korval, by default
// ~/.config/korval (the XDG base directory rules).
std::string user_config_dir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is ignored and HOME is tried next, as the XDG rules ask for absolute
  // paths.
  if (config && config[0] == '/') return std::string(config) + "/korval";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/korval";
  // Empty means there is no such folder; default_append_dirs() then leaves it out.
  return {};
}

// The shipped data files: beside the binary as installed (bin/../share/korval,
// wherever the install was put or moved to), else those of the build tree
// for a binary that runs from it, else those of the prefix the build was
// configured for.
std::string shipped_data_dir() {
  std::error_code ec;
  // The link gives the binary's real place, whatever the current folder or the name it was started
  // by. For /opt/k/bin/korval the folder tried is /opt/k/share/korval.
  fs::path binary = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path beside = binary.parent_path().parent_path() / "share" / "korval";
    if (is_folder(beside)) return beside.string();
  }
  if (runs_from_build_tree() && is_folder(KORVAL_BUILD_DATA_DIR)) return KORVAL_BUILD_DATA_DIR;
  if (is_folder(KORVAL_INSTALL_DATA_DIR)) return KORVAL_INSTALL_DATA_DIR;
  return {};
}

// The program finds a file in the current folder first, then along these.
std::vector<std::string> default_append_dirs() {
  // The user's folder goes first, so a file of the user's is found before a shipped one of the
  // same name. Folders that do not exist are left out.
  std::vector<std::string> dirs;
  std::string user = user_config_dir();
  if (!user.empty() && is_folder(user)) dirs.push_back(user);
  std::string shipped = shipped_data_dir();
  if (!shipped.empty()) dirs.push_back(shipped);
  return dirs;
}

}  // namespace

// Also decides whether media_module.cpp may load the module from the build tree. An unreadable
// link counts as "no", which keeps the build's folders out of use.
bool runs_from_build_tree() {
  std::error_code ec;
  fs::path binary = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  // The slash at the end makes the comparison stop at a folder's name: a tree /w/build does not
  // match a binary in /w/build2.
  std::string tree = fs::path(KORVAL_BUILD_TREE).lexically_normal().string() + "/";
  return binary.lexically_normal().string().starts_with(tree);
}

// Expects the words without the program's own name, as reading starts at index 0. On failure the
// result is empty and `error` holds one message, for the first mistake met; a half-filled Options
// never gets out.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  Options o;
  // Set before the words are read so that --append can replace it.
  o.append_dirs = default_append_dirs();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Everything behind -- goes to the program unchanged, even words that begin with --; the --
      // itself is dropped.
      o.program_args.insert(o.program_args.end(), args.begin() + i + 1, args.end());
      break;
    }
    // -h is the help every command-line user tries first; the program's
    // own help is "?" or "/?", never a dash word.
    if (arg == "-h") {
      o.help = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      if (looks_like_an_option(arg))
        o.notices.push_back(arg + " goes to the program; machine options begin with -- (see korval --help)");
      if (is_program_word(arg)) {
        o.program_args.push_back(arg);
      } else if (check_sound_file(arg, error)) {
        o.files.push_back(arg);
      } else {
        return std::nullopt;
      }
      continue;
    }
    auto eq = arg.find('=');
    // For "--clock=real" `eq` is 7, so 5 characters from index 2 give "clock". Only the first =
    // splits, so the value may contain more of them.
    std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const OptionRow* row = find_option(name);
    if (!row) {
      error = "unknown option --" + name + " (see korval --help)";
      return std::nullopt;
    }
    if (row->value.empty()) {
      // "--loop=" is refused as well, since the = alone shows that a value was meant.
      if (eq != std::string::npos) {
        error = "--" + name + " takes no value";
        return std::nullopt;
      }
      set_flag(o, name);
      continue;
    }
    std::string value;
    if (eq != std::string::npos) {
      // This may be empty, as in "--append="; the setter decides whether that is allowed.
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, even one that begins with --. Advancing `i`
      // keeps the loop from reading it again as a word of its own.
      value = args[++i];
    } else {
      error = "--" + name + " needs a value (" + std::string(row->value) + ")";
      return std::nullopt;
    }
    // New for each option, because many setters judge success by whether it is still empty.
    std::string why;
    if (!row->set(o, value, why)) {
      error = "--" + name + ": " + why;
      return std::nullopt;
    }
  }
  // Checked after the loop, so the order of files and options does not matter. The first file also
  // becomes `audio`, which audio_of() reports; `files` keeps the full list, that first one
  // included.
  if (!o.files.empty()) {
    if (!o.audio.empty()) {
      error = "--audio=" + o.audio + " and the file '" + o.files[0] + "' both name the sound; give one of them";
      return std::nullopt;
    }
    o.audio = o.files[0];
  }
  // `o.clock` is optional, and an unset one also differs from `real`: a video without --clock
  // turns headless, and clock_of() then picks the virtual clock. Only an explicit --clock=real
  // leaves `headless` as it was.
  if (!o.video.file.empty()) {
    error = check_video(o.video);
    if (!error.empty()) return std::nullopt;
    // A video is made faster than the music plays, unless asked to show it live.
    if (o.clock != hw::ClockKind::real) o.headless = true;
  }
  return o;
}

namespace {

// Lines of at most `width` characters, broken after a comma.
std::string wrapped(const std::string& list, size_t width) {
  // Unlike word_wrapped(), this breaks only between items, lets a line be exactly `width` long and
  // leaves the last line without a line break.
  std::string text, line;
  size_t from = 0;
  while (from < list.size()) {
    size_t comma = list.find(", ", from);
    // The comma stays with its item and the space behind it is dropped, so a broken line ends in a
    // comma.
    std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma + 1 - from);
    from = comma == std::string::npos ? list.size() : comma + 2;
    if (!line.empty() && line.size() + 1 + item.size() > width) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
  }
  return text + line;
}

}  // namespace

std::string help_text() {
  std::string text =
      "Usage: korval [MACHINE OPTIONS] [SOUND FILES] [--] [PROGRAM ARGUMENTS]\n"
      "Runs KORVAL on a model of a PC with a Sound Blaster card and a VGA.\n"
      "Words with = or a single dash, ? and /? (and all after --) go to the program,\n"
      "e.g. INI=FILE, F=PICTURE.GIF, C=N, RGB=R,G,B, SHIFT=N, RATE=N, ?; other\n"
      "words name sound files (korval a.flac b.ogg), played in turn as one run.\n\n"
      "Machine options (--opt=VALUE or --opt VALUE):\n";
  for (const auto& row : kOptions) {
    if (row.hidden) continue;
    std::string left("  --");
    left.append(row.name);
    if (!row.value.empty()) left.append(1, '=').append(row.value);
    // Help starts in column 26. "  --clock=real|virtual" is 22 characters and is padded; "
    // --video-quality=small|standard|fine" is 37, so its help starts on the next line.
    if (left.size() < 26) left.resize(26, ' ');
    else left += "\n" + std::string(26, ' ');
    std::string help = with_values(row.help);
    // 54 characters and the indent of 26 make lines of at most 80.
    if (row.name == "audio") help = wrapped(source_usage(), 54) + "\n" + help;
    // Runs after the texts are joined, so each line break in them gets the indent. The inserted
    // text is all spaces, so the search never meets a line break of its own making.
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
      help.insert(at + 1, 26, ' ');
    text += left + help + "\n";
  }
  text += "\n" + keys_text();
  text +=
      "\nKEY in --keys: one character, or ESC ENTER TAB SPACE UP DOWN LEFT RIGHT PGUP\n"
      "PGDN F1..F12 ALT+0..ALT+9 ALT+ENTER CTRL+BREAK, and the window's own CTRL+LEFT\n"
      "CTRL+RIGHT (a seek; headless too). TIME: seconds from power-on.\n";
  // The last entry of the table gets a full stop and the others a semicolon; word_wrapped() then
  // breaks the list into lines of at most 79 characters.
  std::string codes = "Exit codes:";
  for (const ExitCode& e : kExitCodes)
    codes += " " + std::to_string(e.code) + " " + e.meaning + (&e == std::end(kExitCodes) - 1 ? "." : ";");
  text += word_wrapped(codes, 80) +
          "An audio file played once (no --loop) ends the run at its end, unless --hold.\n";
  return text;
}

// Used within help_text() and usable alone. The exit code comes from its constant; the rest is
// fixed text that has to be kept in step with the keys by hand.
std::string keys_text() {
  return "Keys of the views:\n"
         "  1 oscilloscope   2 spectrum analyser   4 3D spectrum   5 3D spectrograph\n"
         "  0 main view      3 or F5 control panel   F3 background chooser\n"
         "  F4 mono/stereo   Alt+1 scope points/lines   F6 colour cycling on/off\n"
         "  S Sound Blaster 16/Pro   ESC end\n"
         "  Ctrl+Pause or Ctrl+C Ctrl-Break (exit " +
         std::to_string(kExitBreak) +
         ")\n"
         "Keys of the control panel:\n"
         "  TAB mixer/colours   Left Right item   Up Down level, colour, cycling\n"
         "  Enter recording input on/off   Alt+Enter output on/off (SB16)\n"
         "  PgUp PgDn FFT size   F6 colour cycling   0 1 2 4 5 a view\n"
         "  F3 background chooser   ESC back to the view\n"
         "Keys of the background chooser:\n"
         "  Up Down entry   PgUp PgDn page   Enter open or load   U remove the picture\n"
         "  ESC back to the view\n"
         "In the window: F1 these keys over the picture, F11 fullscreen on/off,\n"
         "  F12 save the picture as korval-TIME.png in the current folder,\n"
         "  Ctrl+Left Ctrl+Right 10 s back and on in a sound file.\n";
}

// Our release first, then the DOS program's own version line, which stays
// what the program prints in its banner.
std::string version_text() {
  char program[32];
  // The minor number has at least two digits, so 5 is printed as 05. snprintf() cuts a longer text
  // to fit the buffer.
  std::snprintf(program, sizeof program, "KORVAL V%d.%02d", korval::kVersionMajor, korval::kVersionMinor);
  return std::string("korval " KORVAL_VERSION " (") + program + ")\n";
}

// A file being played is shown by its name without folders; otherwise the title comes from the
// chosen source. With "/m/a.flac" and "1:05 / 3:20" the part behind the dash is "a.flac 1:05 /
// 3:20".
std::string window_title(const Options& o, const std::string& now_playing, const std::string& position) {
  return "KORVAL \u2014 " + (now_playing.empty() ? source_title(audio_of(o)) : fs::path(now_playing).filename().string()) +
         (position.empty() ? "" : " " + position);
}

std::string play_position(hw::Nanos at, std::optional<hw::Nanos> length) {
  auto clock = [](hw::Nanos t) {
    // Fractions of a second are cut off, not rounded: 65.9 s shows as 1:05. From an hour on the
    // hours are added, so 3725 s is 1:02:05.
    long long s = t / hw::kNanosPerSecond;
    char text[32];
    if (s >= 3600)
      std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
      std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return std::string(text);
  };
  // Each time picks its own form, so a position can read "59:10 / 1:02:05". Without a known length
  // only the position is shown.
  return length ? clock(at) + " / " + clock(*length) : clock(at);
}

// An explicit --clock wins. Otherwise the answer follows `headless`, which parse_options() may set
// late because of --video, so ask only once parsing is done.
hw::ClockKind clock_of(const Options& o) {
  if (o.clock) return *o.clock;
  return o.headless ? hw::ClockKind::virtual_time : hw::ClockKind::real;
}

// The default is worked out on each call and not stored, so an empty `audio` can still tell
// parse_options() that the user named no source.
std::string audio_of(const Options& o) {
  if (!o.audio.empty()) return o.audio;
  return o.headless ? "demo" : "auto";
}

}  // namespace host
