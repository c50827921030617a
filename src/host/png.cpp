/*
 * Encodes a picture with libpng into a byte vector first and writes the file afterwards, so an
 * encoding error leaves no file behind. The public functions check or replace their input,
 * describe its layout in a Format and go through encode_png and write_file. FrameFiles keeps the
 * last picture beside its bytes and skips the encoding while nothing changes. Failures come back
 * as false, with the path and the cause in `error`.
 */
#include "host/png.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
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
  // lstat does not follow a link, so a link to a device is seen as a link and left alone.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::remove(path.c_str()) == 0)
    error += "; the partial file is removed";
}

std::string reason(int number) { return number ? std::string(": ") + std::strerror(number) : ""; }

// libpng reports errors by longjmp; everything allocated here is released
// by owners outside the jump's reach.
bool encode_png(const Format& format, const uint8_t* pixels, const hw::vga::Picture* palette_of,
                std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // One test covers both: info is null too when png is, and destroying a null png does nothing.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  // Both vectors are built before setjmp, because a longjmp past their construction would skip
  // their destructors.
  std::vector<png_color> colours(256);
  std::vector<png_bytep> rows(static_cast<size_t>(format.height));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "out of memory";
    return false;
  }
  auto append = [](png_structp p, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
    bytes->insert(bytes->end(), data, data + length);
  };
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, format.width, format.height, 8, format.color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette_of) {
    for (int i = 0; i < 256; ++i)
      colours[i] = {palette_of->palette[i * 3], palette_of->palette[i * 3 + 1],
                    palette_of->palette[i * 3 + 2]};
    png_set_PLTE(png, info, colours.data(), 256);
  }
  // Row y starts at y * width * bytes_per_pixel: for RGB 320 wide, row 2 is at byte 1920. libpng's
  // interface takes non-const rows.
  for (int y = 0; y < format.height; ++y)
    rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * format.width * format.bytes_per_pixel);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path + reason(errno);
    return false;
  }
  // Cleared so that a short write which sets no errno gets no stale cause: reason(0) is empty.
  errno = 0;
  // The flush belongs to the test, as a full disk may show only when the buffer goes out.
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
  if (!written) error = "cannot write " + path + reason(errno);
  // fclose stands first in the condition, so the file is closed after a failed write too; the
  // first cause is kept.
  if (std::fclose(file) != 0 && written) {
    error = "cannot write " + path + reason(errno);
    written = false;
  }
  if (!written) remove_partial(path, error);
  return written;
}

bool write_png(const std::string& path, const Format& format, const uint8_t* pixels,
               const hw::vga::Picture* palette_of, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!encode_png(format, pixels, palette_of, bytes, error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return write_file(path, bytes, error);
}

// A picture without a signal is written as a black 320 x 400.
const hw::vga::Picture& with_signal(const hw::vga::Picture& picture) {
  static const hw::vga::Picture black = [] {
    hw::vga::Picture p;
    p.width = 320;
    p.height = 400;
    p.index.assign(320 * 400, 0);
    p.graphics = true;
    return p;
  }();
  // An index array shorter than width * height counts as no signal too. The result refers to the
  // caller's own picture or to the static one, so the caller's must outlive its use.
  bool whole = picture.width > 0 && picture.height > 0 &&
               picture.index.size() >= static_cast<size_t>(picture.width) * picture.height;
  return whole ? picture : black;
}

Format paletted(const hw::vga::Picture& picture) { return {picture.width, picture.height, PNG_COLOR_TYPE_PALETTE, 1}; }

bool same_picture(const hw::vga::Picture& a, const hw::vga::Picture& b) {
  // Sizes are compared before pixels, which keeps the comparison inside b; entries of a.index
  // beyond width * height do not count.
  size_t pixels = static_cast<size_t>(a.width) * a.height;
  return a.width == b.width && a.height == b.height && a.palette == b.palette &&
         std::equal(a.index.begin(), a.index.begin() + static_cast<std::ptrdiff_t>(pixels), b.index.begin());
}

}  // namespace

bool write_picture_png(const std::string& path, const hw::vga::Picture& picture, std::string& error) {
  const hw::vga::Picture& shown = with_signal(picture);
  return write_png(path, paletted(shown), shown.index.data(), &shown, error);
}

bool FrameFiles::write(const std::string& path, const hw::vga::Picture& picture, std::string& error) {
  const hw::vga::Picture& shown = with_signal(picture);
  if (!encoded_ || !same_picture(shown, last_)) {
    // Lowered first because encode_png clears png_: after a failure the old last_ must not match
    // and have those bytes written.
    encoded_ = false;
    if (!encode_png(paletted(shown), shown.index.data(), &shown, png_, error)) {
      error = "cannot write " + path + ": " + error;
      return false;
    }
    last_.width = shown.width;
    last_.height = shown.height;
    last_.palette = shown.palette;
    last_.index.assign(shown.index.begin(), shown.index.begin() + static_cast<std::ptrdiff_t>(shown.width) * shown.height);
    encoded_ = true;
  }
  return write_file(path, png_, error);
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
