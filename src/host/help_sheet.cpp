/*
 * Splits a text into lines, sizes an ARGB buffer by the longest line and the line count, fills it
 * with the panel colour, then paints the set bits of each character's glyph in ink.
 */
#include "host/help_sheet.h"

#include <algorithm>

namespace host {
namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr uint32_t kPanel = 0xD0101828;  // dark blue, mostly opaque: the picture shows through
constexpr uint32_t kInk = 0xFFFFFFFF;

// A newline at the very end adds no line, but blank lines in between are kept: "a\n\nb" gives
// three.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

HelpSheet render_help_sheet(const std::string& text, const hw::TextFont& font) {
  std::vector<std::string> lines = lines_of(text);
  size_t columns = 0;
  for (const auto& line : lines) columns = std::max(columns, line.size());
  HelpSheet sheet;
  sheet.width = static_cast<int>(columns + 2) * kCellWidth;
  sheet.height = static_cast<int>(lines.size() + 2) * kCellHeight;
  sheet.argb.assign(static_cast<size_t>(sheet.width) * sheet.height, kPanel);
  for (size_t row = 0; row < lines.size(); ++row)
    for (size_t column = 0; column < lines[row].size(); ++column) {
      // Unsigned, so that a byte above 127 cannot become a negative index into the font.
      auto code = static_cast<uint8_t>(lines[row][column]);
      for (int y = 0; y < kCellHeight; ++y) {
        uint8_t bits = font.rows16[code * kCellHeight + y];
        // Adding 1 to row and column skips the margin: the first glyph starts at 16 * width + 8.
        size_t at = (static_cast<size_t>(row + 1) * kCellHeight + y) * sheet.width + (column + 1) * kCellWidth;
        for (int x = 0; x < kCellWidth; ++x)
          if (bits & (0x80 >> x)) sheet.argb[at + x] = kInk;
      }
    }
  return sheet;
}

}  // namespace host
