#include "host/input_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

// An INI file is a few hundred bytes; a larger one is read this far.
constexpr std::streamsize kMostIniBytes = 1 << 16;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A DOS name's last part: after the drive and the last backslash or slash.
std::string dos_file_name(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  return upper(fs::path(name).filename().string());
}

// A DOS path from the current folder as the host path it names, each part
// matched in any case as DOS matches it; empty when there is none.
fs::path host_path_of(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  fs::path path = name.starts_with("/") ? fs::path("/") : fs::path(".");
  for (const fs::path& part : fs::path(name).relative_path()) {
    std::error_code ec;
    fs::path next = path / part;
    if (!fs::exists(next, ec)) {
      next.clear();
      for (fs::directory_iterator it(path, ec), end; !ec && it != end && next.empty(); it.increment(ec))
        if (upper(it->path().filename().string()) == upper(part.string())) next = it->path();
      if (next.empty()) return {};
    }
    path = next;
  }
  return path;
}

// The paths a source may read: a file, with or without "file:", or a FIFO
// with or without its layout.
void add_source(const std::string& source, std::vector<fs::path>& paths) {
  if (source.empty()) return;
  if (source.starts_with("fifo:")) {
    std::string rest = source.substr(5);
    paths.emplace_back(rest);
    size_t cut = rest.size();
    for (int field = 0; field < 3 && cut != std::string::npos && cut > 0; ++field) cut = rest.rfind(':', cut - 1);
    if (cut != std::string::npos && cut > 0) paths.emplace_back(rest.substr(0, cut));
    return;
  }
  paths.emplace_back(source.starts_with("file:") ? source.substr(5) : source);
}

// The values of KEY=VALUE (or KEY:VALUE) lines, the INI file's settings.
void add_ini_values(const fs::path& ini, std::vector<std::string>& values) {
  std::ifstream in(ini, std::ios::binary);
  std::string text(static_cast<size_t>(kMostIniBytes), '\0');
  in.read(text.data(), kMostIniBytes);
  text.resize(static_cast<size_t>(in.gcount()));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t mark = line.find_first_of("=:");
    if (mark != std::string::npos) {
      std::string value = line.substr(mark + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t") + 1);
      if (!value.empty()) values.push_back(value);
    }
    start = end + 1;
  }
}

// The entries of `folders` whose names, in upper case, are among `names`.
std::vector<fs::path> found_in(const std::vector<fs::path>& folders, const std::set<std::string>& names) {
  std::vector<fs::path> found;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (names.count(upper(it->path().filename().string()))) found.push_back(it->path());
  }
  return found;
}

bool same_file(const fs::path& path, const struct stat& file) {
  struct stat other {};
  return stat(path.c_str(), &other) == 0 && other.st_dev == file.st_dev && other.st_ino == file.st_ino;
}

}  // namespace

std::string input_that_is(const std::string& output, const Options& o) {
  struct stat file {};
  if (stat(output.c_str(), &file) != 0) return {};
  std::vector<fs::path> paths;
  for (const std::string& source : {audio_of(o), o.cd, o.mic}) add_source(source, paths);
  paths.insert(paths.end(), o.files.begin(), o.files.end());  // played in turn
  std::vector<fs::path> folders{"."};
  folders.insert(folders.end(), o.append_dirs.begin(), o.append_dirs.end());
  // The program's words, as host paths and as the program finds them.
  std::vector<std::string> values;
  std::string ini = "KORVAL.INI";
  for (const std::string& word : o.program_args) {
    size_t eq = word.find('=');
    std::string value = eq == std::string::npos ? word : word.substr(eq + 1);
    if (value.empty()) continue;
    values.push_back(value);
    if (upper(word.substr(0, eq)) == "INI") ini = value;
  }
  values.push_back(ini);
  for (const fs::path& found : found_in(folders, {dos_file_name(ini)})) add_ini_values(found, values);
  std::set<std::string> names;
  for (const std::string& value : values) {
    names.insert(dos_file_name(value));
    paths.push_back(host_path_of(value));
  }
  for (const fs::path& found : found_in(folders, names)) paths.push_back(found);
  for (const fs::path& path : paths)
    if (same_file(path, file)) return path.string();
  return {};
}

}  // namespace host
