// The screenshots of whole-program runs: 8-bit paletted PNGs whose pixels
// are the palette indices shown and whose palette is the DAC.
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace korval_run {

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> index;
  std::array<std::array<uint8_t, 3>, 256> palette{};
  int colours = 0;  // palette entries the file holds
  int at(int x, int y) const { return index[y * width + x]; }
  bool operator==(const Shot&) const = default;
};

// An 8-bit paletted PNG: its indices and palette as stored.
inline bool read_shot(const std::filesystem::path& file, Shot& shot) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
      shot.width = static_cast<int>(png_get_image_width(png, info));
      shot.height = static_cast<int>(png_get_image_height(png, info));
      png_bytepp rows = png_get_rows(png, info);
      for (int y = 0; y < shot.height; ++y) shot.index.insert(shot.index.end(), rows[y], rows[y] + shot.width);
      png_colorp colours = nullptr;
      int count = 0;
      png_get_PLTE(png, info, &colours, &count);
      for (int i = 0; i < count && i < 256; ++i) shot.palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
      shot.colours = count;
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

// The same, empty (width 0) when the file is missing or not such a PNG.
inline Shot read_shot(const std::filesystem::path& file) {
  Shot shot;
  if (!read_shot(file, shot)) return Shot{};
  return shot;
}

}  // namespace korval_run
