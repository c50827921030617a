// mkfont: makes the font file KORVAL.FNT from its drawing in data/src/font.txt.
//
//   mkfont FONT.TXT OUTPUT.FNT
//
// The file: two leading bytes 0x01 0x00, the magic text, the cell width and
// height, then 224 glyph records for the codes 32 to 255 in order, each the
// code and seven row bytes (bit k of a row is column k, bit 0 the leftmost).
// Codes the drawing leaves out get blank records.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/cp437.h"

namespace {

constexpr char kMagic[] = "Morvenhaltrix Font File";
constexpr int kRows = 7;
constexpr int kColumns = 5;
constexpr int kFirstCode = 32;

struct Glyph {
  bool defined = false;
  std::array<uint8_t, kRows> rows{};
};

struct Font {
  int cell_width = kColumns;
  int cell_height = kRows;
  std::array<Glyph, 256> glyphs{};
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "mkfont: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

bool skipped(const std::string& line) { return line.empty() || line[0] == ';'; }

// The character named after "glyph ": one UTF-8 character, or "space".
std::optional<uint8_t> glyph_code(const std::string& name) {
  if (name == "space") return ' ';
  std::size_t i = 0;
  char32_t c = cp437::decode_utf8(name, i);
  if (i != name.size()) return std::nullopt;
  uint8_t code = cp437::from_unicode(c);
  if (code == '?' && c != '?') return std::nullopt;
  return code;
}

uint8_t row_bits(const std::string& row, const std::string& where) {
  if (row.size() != kColumns) fail(where, "a glyph row has 5 cells");
  uint8_t bits = 0;
  for (int k = 0; k < kColumns; ++k) {
    if (row[k] == '#') bits |= static_cast<uint8_t>(1 << k);
    else if (row[k] != '.') fail(where, "cells are '#' or '.'");
  }
  return bits;
}

Font read_drawing(const char* path) {
  std::ifstream in(path);
  if (!in) fail(path, "cannot open");
  Font font;
  std::string line;
  int number = 0;
  auto where = [&] { return std::string(path) + ":" + std::to_string(number); };
  while (std::getline(in, line)) {
    ++number;
    if (skipped(line)) continue;
    if (line.rfind("cell ", 0) == 0) {
      if (std::sscanf(line.c_str(), "cell %d %d", &font.cell_width, &font.cell_height) != 2 ||
          font.cell_width < 1 || font.cell_width > kColumns || font.cell_height < 1 ||
          font.cell_height > kRows)
        fail(where(), "cell W H with W 1..5 and H 1..7");
      continue;
    }
    if (line.rfind("glyph ", 0) != 0) fail(where(), "expected \"glyph C\"");
    std::optional<uint8_t> code = glyph_code(line.substr(6));
    if (!code || *code < kFirstCode) fail(where(), "not a character of code page 437 from 32 up");
    Glyph& glyph = font.glyphs[*code];
    if (glyph.defined) fail(where(), "this character is drawn twice");
    glyph.defined = true;
    for (int r = 0; r < kRows; ++r) {
      ++number;
      if (!std::getline(in, line)) fail(where(), "the glyph ends before its seventh row");
      glyph.rows[r] = row_bits(line, where());
    }
  }
  return font;
}

std::vector<uint8_t> font_file(const Font& font) {
  std::vector<uint8_t> out;
  out.push_back(0x01);
  out.push_back(0x00);
  for (const char* c = kMagic; *c != 0; ++c) out.push_back(static_cast<uint8_t>(*c));
  out.push_back(static_cast<uint8_t>(font.cell_width));
  out.push_back(static_cast<uint8_t>(font.cell_height));
  for (int code = kFirstCode; code < 256; ++code) {
    out.push_back(static_cast<uint8_t>(code));
    out.insert(out.end(), font.glyphs[code].rows.begin(), font.glyphs[code].rows.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkfont FONT.TXT OUTPUT.FNT\n");
    return 2;
  }
  std::vector<uint8_t> bytes = font_file(read_drawing(argv[1]));
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail(argv[2], "cannot write");
  return 0;
}
