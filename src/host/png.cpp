#include "host/png.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {
namespace {

struct Format {
  int width;
  int height;
  int color_type;
  int bytes_per_pixel;
};

// A file that could not be written whole is removed, so that no empty or
// cut picture is left looking like a good one. Only a regular file: a name
// such as /dev/stdout or a link to a device is the user's, not ours.
void remove_partial(const std::string& path, std::string& error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::remove(path.c_str()) == 0)
    error += "; the partial file is removed";
}

std::string reason(int number) { return number ? std::string(": ") + std::strerror(number) : ""; }

// libpng reports errors by longjmp; everything allocated here is released
// by owners outside the jump's reach.
bool write_png_to(FILE* file, const std::string& path, const Format& format, const uint8_t* pixels,
                  const hw::vga::Picture* palette_of, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "cannot write " + path + ": out of memory";
    return false;
  }
  std::vector<png_color> colours(256);
  std::vector<png_bytep> rows(static_cast<size_t>(format.height));
  errno = 0;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot write " + path + reason(errno);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, format.width, format.height, 8, format.color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette_of) {
    for (int i = 0; i < 256; ++i)
      colours[i] = {palette_of->palette[i * 3], palette_of->palette[i * 3 + 1],
                    palette_of->palette[i * 3 + 2]};
    png_set_PLTE(png, info, colours.data(), 256);
  }
  for (int y = 0; y < format.height; ++y)
    rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * format.width * format.bytes_per_pixel);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file) != 0) {
    error = "cannot write " + path + reason(errno);
    return false;
  }
  return true;
}

bool write_png(const std::string& path, const Format& format, const uint8_t* pixels,
               const hw::vga::Picture* palette_of, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path + reason(errno);
    return false;
  }
  bool written = write_png_to(file, path, format, pixels, palette_of, error);
  if (std::fclose(file) != 0 && written) {
    error = "cannot write " + path + reason(errno);
    written = false;
  }
  if (!written) remove_partial(path, error);
  return written;
}

}  // namespace

bool write_picture_png(const std::string& path, const hw::vga::Picture& picture, std::string& error) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.index.size() < static_cast<size_t>(picture.width) * picture.height) {
    hw::vga::Picture black;
    black.width = 320;
    black.height = 400;
    black.index.assign(320 * 400, 0);
    black.graphics = true;
    return write_png(path, {320, 400, PNG_COLOR_TYPE_PALETTE, 1}, black.index.data(), &black, error);
  }
  return write_png(path, {picture.width, picture.height, PNG_COLOR_TYPE_PALETTE, 1},
                   picture.index.data(), &picture, error);
}

bool write_rgb_png(const std::string& path, int width, int height, std::span<const uint8_t> rgb,
                   std::string& error) {
  if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) {
    error = "cannot write " + path + ": no picture";
    return false;
  }
  return write_png(path, {width, height, PNG_COLOR_TYPE_RGB, 3}, rgb.data(), nullptr, error);
}

}  // namespace host
