// The VGA's character generator ROM, made from a Linux console font.
//
// The PC's text modes draw code page 437 from the ROM's 8 x 16 and 8 x 8
// glyphs. We take the glyphs from the PSF console fonts of Debian's
// console-setup-linux (/usr/share/consolefonts), finding each code page 437
// character through the font's Unicode table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hw/machine.h"

namespace host {

// A console font: 8 pixels wide glyphs of `height` rows, and for each
// glyph the Unicode characters it draws.
struct ConsoleFont {
  int height = 0;
  std::vector<uint8_t> rows;                    // glyph count x height
  std::vector<std::vector<char32_t>> unicode;   // per glyph
};

// Reads a PSF1 or PSF2 file, gzip-compressed or not. Nothing (with `error`
// set) when it is missing, malformed, not 8 wide or has no Unicode table.
std::optional<ConsoleFont> read_psf(const std::string& path, std::string& error);

// The 256 glyphs in code page 437 order, `rows` bytes each, each from the
// first of `fonts` that has it; returns the codes none has (left blank).
std::vector<uint8_t> fill_rom(std::span<const ConsoleFont> fonts, uint8_t* rom, int rows);

// Called by main before power-on: fills `rom` from the first console font
// found. Returns false and sets `notice` when none is found (the VGA then
// draws blocks).
bool load_text_font(hw::TextFont& rom, std::string& notice);

}  // namespace host
