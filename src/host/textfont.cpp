/*
 * Builds the VGA's two glyph sets, 16 and 8 rows high, from PSF console fonts on disk. Each
 * candidate file is unpacked into memory, its glyph rows and Unicode table go into a ConsoleFont,
 * and fill_rom then looks up all 256 codes by character. The 16-row set has to be filled first,
 * since codes no 8-row font covers are squeezed from it. A missing or unsuitable font file is
 * passed over; only the lack of any 16-row font makes loading fail.
 */
#include "host/textfont.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <unordered_map>

#include "common/cp437.h"

namespace host {
namespace {

// The ROM draws the control codes and 0x7F as pictures (IBM PC character
// set); the Unicode characters of those pictures.
constexpr std::array<char32_t, 32> kControlPictures = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// Kept apart because 0x7F lies past the 32 entries of the control table.
constexpr char32_t kHouse = 0x2302;

// Characters some fonts draw under a neighbouring code point.
struct Alternate {
  uint8_t cp437;
  char32_t unicode;
};
constexpr Alternate kAlternates[] = {
    {0x10, 0x25B6}, {0x10, 0x25B8}, {0x11, 0x25C0}, {0x11, 0x25C2},
};

constexpr const char* kFontDirs[] = {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts"};
// VGA-style fonts, the widest code page 437 cover first; a character one
// lacks is taken from the next.
constexpr const char* kFonts16[] = {"Uni2-VGA16", "FullGreek-VGA16", "Lat15-VGA16", "default8x16"};
constexpr const char* kFonts8[] = {"Uni2-VGA8", "FullGreek-VGA8", "Lat15-VGA8", "default8x8"};

// gzopen also reads files that are not compressed, so plain and gzipped fonts take the same path.
std::optional<std::vector<uint8_t>> read_all(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 16384> chunk;
  int n;
  while ((n = gzread(f, chunk.data(), chunk.size())) > 0) bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  // gzread gives 0 at the end of the data and a negative number on an error, so a damaged archive
  // is refused instead of yielding half a font.
  bool ok = n == 0;
  gzclose(f);
  if (!ok) return std::nullopt;
  return bytes;
}

// The caller must make sure that four bytes exist at `at`. The top byte is cast before its shift
// because 0x80 or more would not fit a signed int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// PSF1 table: 16-bit little-endian code points per glyph, 0xFFFE starting
// the glyph's sequences (skipped), 0xFFFF ending the glyph.
void read_psf1_table(const std::vector<uint8_t>& b, size_t at, ConsoleFont& font) {
  size_t glyph = 0;
  bool in_sequence = false;
  // Needs font.unicode already sized by read_glyphs. A table cut short just ends the loop, leaving
  // the remaining glyphs without characters.
  for (; at + 1 < b.size() && glyph < font.unicode.size(); at += 2) {
    char32_t c = b[at] | b[at + 1] << 8;
    if (c == 0xFFFF) {
      ++glyph;
      in_sequence = false;
    } else if (c == 0xFFFE) {
      in_sequence = true;
    } else if (!in_sequence) {
      font.unicode[glyph].push_back(c);
    }
  }
}

// PSF2 table: UTF-8 per glyph, 0xFE starting sequences, 0xFF ending the glyph.
void read_psf2_table(const std::vector<uint8_t>& b, size_t at, ConsoleFont& font) {
  size_t glyph = 0;
  bool in_sequence = false;
  std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  while (at < b.size() && glyph < font.unicode.size()) {
    if (b[at] == 0xFF) {
      ++glyph;
      in_sequence = false;
      ++at;
    } else if (b[at] == 0xFE) {
      in_sequence = true;
      ++at;
    } else {
      // Decoded even inside a sequence, because this call is what moves `at` forward.
      char32_t c = cp437::decode_utf8(text, at);
      if (!in_sequence) font.unicode[glyph].push_back(c);
    }
  }
}

// Must run before the table readers: it gives every glyph an empty character list for them to
// fill.
bool read_glyphs(ConsoleFont& font, const std::vector<uint8_t>& b, size_t at, size_t count,
                 size_t bytes_per_glyph) {
  if (count == 0 || at + count * bytes_per_glyph > b.size()) return false;
  font.rows.assign(b.begin() + at, b.begin() + at + count * bytes_per_glyph);
  font.unicode.assign(count, {});
  return true;
}


// Keeps the order of `names`, which is fill_rom's order of preference. A file of the wrong height
// doesn't stop the search for that name in the next folder.
template <size_t N>
std::vector<ConsoleFont> find_fonts(const char* const (&names)[N], int height) {
  std::vector<ConsoleFont> fonts;
  for (const char* name : names)
    for (const char* dir : kFontDirs) {
      std::string error;
      auto font = read_psf(std::string(dir) + "/" + name + ".psf.gz", error);
      if (font && font->height == height) {
        fonts.push_back(std::move(*font));
        break;
      }
    }
  return fonts;
}

// The preferred character comes first, then any alternates: 0x10 gives 0x25BA, 0x25B6, 0x25B8.
std::vector<char32_t> unicode_of(uint8_t b) {
  std::vector<char32_t> codes{b < 0x20 ? kControlPictures[b] : b == 0x7F ? kHouse : cp437::to_unicode(b)};
  for (const auto& a : kAlternates)
    if (a.cp437 == b) codes.push_back(a.unicode);
  return codes;
}

}  // namespace

std::vector<uint8_t> fill_rom(std::span<const ConsoleFont> fonts, uint8_t* rom, int rows) {
  // One character-to-glyph map per font; emplace keeps the first glyph when several claim the same
  // character.
  std::vector<std::unordered_map<char32_t, int>> maps(fonts.size());
  for (size_t f = 0; f < fonts.size(); ++f)
    for (size_t g = 0; g < fonts[f].unicode.size(); ++g)
      for (char32_t c : fonts[f].unicode[g]) maps[f].emplace(c, static_cast<int>(g));
  std::vector<uint8_t> missing;
  for (int b = 0; b < 256; ++b) {
    uint8_t* out = rom + b * rows;
    std::memset(out, 0, rows);
    bool found = false;
    // Characters are the outer loop, so the exact one in a later font wins over an alternate in an
    // earlier font.
    for (char32_t c : unicode_of(static_cast<uint8_t>(b)))
      for (size_t f = 0; f < fonts.size() && !found; ++f) {
        auto it = maps[f].find(c);
        if (it == maps[f].end()) continue;
        // A taller glyph loses its bottom rows; a shorter one leaves the rest blank from the
        // memset.
        std::memcpy(out, fonts[f].rows.data() + it->second * fonts[f].height,
                    std::min(rows, fonts[f].height));
        found = true;
      }
    if (!found) missing.push_back(static_cast<uint8_t>(b));
  }
  return missing;
}

std::optional<ConsoleFont> read_psf(const std::string& path, std::string& error) {
  auto bytes = read_all(path);
  if (!bytes) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  const auto& b = *bytes;
  ConsoleFont font;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    font.height = b[3];
    size_t count = (b[2] & 0x01) ? 512 : 256;
    if (!(b[2] & 0x06) || !read_glyphs(font, b, 4, count, font.height)) {
      error = path + ": not a PSF1 font with a Unicode table";
      return std::nullopt;
    }
    // The table follows the glyphs directly: 256 glyphs of 16 rows put it at 4 + 4096 = 4100.
    read_psf1_table(b, 4 + count * font.height, font);
    return font;
  }
  if (b.size() >= 32 && le32(b, 0) == 0x864AB572) {
    uint32_t header = le32(b, 8), flags = le32(b, 12), count = le32(b, 16);
    uint32_t glyph_bytes = le32(b, 20), height = le32(b, 24), width = le32(b, 28);
    font.height = static_cast<int>(height);
    // With a width of 8 each row is one byte, so glyph size and height must agree. Glyphs start at
    // the header length the file states, not at a fixed 32.
    if (width != 8 || glyph_bytes != height || !(flags & 1) || height > 32 ||
        !read_glyphs(font, b, header, count, glyph_bytes)) {
      error = path + ": not an 8-wide PSF2 font with a Unicode table";
      return std::nullopt;
    }
    read_psf2_table(b, header + static_cast<size_t>(count) * glyph_bytes, font);
    return font;
  }
  error = path + ": not a PSF font";
  return std::nullopt;
}

bool load_text_font(hw::TextFont& rom, std::string& notice) {
  auto fonts16 = find_fonts(kFonts16, 16);
  if (fonts16.empty()) {
    notice = "no 8x16 console font found in /usr/share/consolefonts (package console-setup-linux); "
             "text is drawn as blocks";
    return false;
  }
  fill_rom(fonts16, rom.rows16.data(), 16);
  // This list may be empty; fill_rom then reports all 256 codes and the whole set comes from
  // rows16, where row 3 is rows 6 and 7 ORed.
  auto fonts8 = find_fonts(kFonts8, 8);
  // What no 8-line font has, the 50-line mode takes from the 16-line glyph,
  // two rows in one.
  for (uint8_t b : fill_rom(fonts8, rom.rows8.data(), 8))
    for (int r = 0; r < 8; ++r)
      rom.rows8[b * 8 + r] = rom.rows16[b * 16 + r * 2] | rom.rows16[b * 16 + r * 2 + 1];
  return true;
}

}  // namespace host
