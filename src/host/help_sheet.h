// The keys over the picture: F1 in the window shows this sheet, drawn by
// the front end on top of the machine's screen, never into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hw/machine.h"

namespace host {

struct HelpSheet {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // width x height, alpha in the high byte
};

// The text's lines (ASCII) in the font's 8 x 16 glyphs, white on a
// translucent dark panel with a margin of one cell.
HelpSheet render_help_sheet(const std::string& text, const hw::TextFont& font);

}  // namespace host
