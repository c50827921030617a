// mksymbols: makes the symbol files (VOL.DAT ...) from their drawings.
//
//   mksymbols OUTPUT_DIR DRAWING.txt...
//
// Each drawing NAME.txt becomes OUTPUT_DIR/NAME.DAT: two leading bytes
// 0x01 0x00, the magic text, width and height (each at most 24), then one
// palette index per pixel, top row first. A drawing has a legend of lines
// "C = INDEX" and rows of legend characters, all of one length.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kMagic[] = "Morvenhaltrix Pic File";
constexpr std::size_t kMaxSide = 24;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "mksymbols: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

struct Drawing {
  std::array<std::optional<uint8_t>, 256> legend{};
  std::vector<std::string> rows;
};

// "C = INDEX", anything after the index being a comment.
bool legend_line(const std::string& line, Drawing& drawing, const std::string& where) {
  if (line.size() < 5 || line[1] != ' ' || line[2] != '=' || line[3] != ' ') return false;
  char* end = nullptr;
  long index = std::strtol(line.c_str() + 4, &end, 10);
  if (end == line.c_str() + 4 || index < 0 || index > 255) fail(where, "a palette index is 0..255");
  auto& entry = drawing.legend[static_cast<uint8_t>(line[0])];
  if (entry) fail(where, "this character is in the legend twice");
  entry = static_cast<uint8_t>(index);
  return true;
}

Drawing read_drawing(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) fail(path.string(), "cannot open");
  Drawing drawing;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string where = path.string() + ":" + std::to_string(number);
    if (line.empty() || line[0] == ';' || legend_line(line, drawing, where)) continue;
    for (char c : line)
      if (!drawing.legend[static_cast<uint8_t>(c)]) fail(where, std::string("'") + c + "' is not in the legend");
    if (!drawing.rows.empty() && line.size() != drawing.rows[0].size())
      fail(where, "the rows differ in length");
    drawing.rows.push_back(line);
  }
  if (drawing.rows.empty()) fail(path.string(), "no rows");
  if (drawing.rows.size() > kMaxSide || drawing.rows[0].size() > kMaxSide)
    fail(path.string(), "a symbol is at most 24 x 24");
  return drawing;
}

std::vector<uint8_t> symbol_file(const Drawing& drawing) {
  std::vector<uint8_t> out;
  out.push_back(0x01);
  out.push_back(0x00);
  for (const char* c = kMagic; *c != 0; ++c) out.push_back(static_cast<uint8_t>(*c));
  out.push_back(static_cast<uint8_t>(drawing.rows[0].size()));
  out.push_back(static_cast<uint8_t>(drawing.rows.size()));
  for (const std::string& row : drawing.rows)
    for (char c : row) out.push_back(*drawing.legend[static_cast<uint8_t>(c)]);
  return out;
}

std::string dos_name(const std::filesystem::path& drawing) {
  std::string name = drawing.stem().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name + ".DAT";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mksymbols OUTPUT_DIR DRAWING.txt...\n");
    return 2;
  }
  std::filesystem::path out_dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path source = argv[i];
    std::vector<uint8_t> bytes = symbol_file(read_drawing(source));
    std::filesystem::path target = out_dir / dos_name(source);
    std::ofstream out(target, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail(target.string(), "cannot write");
  }
  return 0;
}
