// mkicon: the desktop icon, made from our own sunset picture.
//
//   mkicon SUNSET.GIF OUTPUT.PNG
//
// The picture's middle square, scaled to 128 x 128, with the bars of a
// spectrum analyser standing on the water, so that the icon says what the
// program does. Integer arithmetic only: every host makes the same bytes.
#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 128;

struct Rgb {
  uint8_t r, g, b;
};

bool read_gif(const char* path, int& width, int& height, std::vector<Rgb>& pixels) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path, &error);
  if (!gif) return false;
  bool good = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && gif->SColorMap;
  if (good) {
    width = gif->SWidth;
    height = gif->SHeight;
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    pixels.assign(static_cast<size_t>(width) * height, {0, 0, 0});
    for (int y = 0; y < image.ImageDesc.Height; ++y)
      for (int x = 0; x < image.ImageDesc.Width; ++x) {
        int index = image.RasterBits[y * image.ImageDesc.Width + x];
        const GifColorType& c = map->Colors[index < map->ColorCount ? index : 0];
        pixels[static_cast<size_t>(y + image.ImageDesc.Top) * width + x + image.ImageDesc.Left] =
            {c.Red, c.Green, c.Blue};
      }
  }
  DGifCloseFile(gif, &error);
  return good;
}

// Nearest-neighbour scaling of the centred square keeps the picture's
// hard dithering, as the VGA shows it.
std::vector<Rgb> centre_square(int width, int height, const std::vector<Rgb>& pixels) {
  int side = width < height ? width : height;
  int left = (width - side) / 2, top = (height - side) / 2;
  std::vector<Rgb> icon(kSize * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      icon[y * kSize + x] = pixels[static_cast<size_t>(top + y * side / kSize) * width + left + x * side / kSize];
  return icon;
}

void draw_bars(std::vector<Rgb>& icon) {
  constexpr int kHeights[] = {30, 46, 58, 40, 52, 34, 24, 16};
  constexpr int kBar = 12, kGap = 3, kBase = 120;
  int x0 = (kSize - 8 * kBar - 7 * kGap) / 2;
  for (int i = 0; i < 8; ++i)
    for (int y = kBase - kHeights[i]; y < kBase; ++y)
      for (int x = x0 + i * (kBar + kGap); x < x0 + i * (kBar + kGap) + kBar; ++x) {
        // Green at the foot to yellow at the top, as a level meter.
        int up = (kBase - y) * 255 / 58;
        icon[y * kSize + x] = {static_cast<uint8_t>(up), 230, 40};
      }
}

bool write_png(const char* path, const std::vector<Rgb>& icon) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_bytep> rows(kSize);
  for (int y = 0; y < kSize; ++y)
    rows[y] = reinterpret_cast<png_bytep>(const_cast<Rgb*>(&icon[y * kSize]));
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(sizeof(Rgb) == 3);
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkicon SUNSET.GIF OUTPUT.PNG\n");
    return 2;
  }
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  if (!read_gif(argv[1], width, height, pixels)) {
    std::fprintf(stderr, "mkicon: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<Rgb> icon = centre_square(width, height, pixels);
  draw_bars(icon);
  if (!write_png(argv[2], icon)) {
    std::fprintf(stderr, "mkicon: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
