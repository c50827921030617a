// mkpictures: draws the sample background pictures and writes them as GIF.
//
//   mkpictures OUTPUT_DIR
//
// PLASMA.GIF fills the whole 320 x 200 area; SUNSET.GIF is 200 x 120 and
// lies centred on a black surround. Both carry their own palette. Each is a
// 256-colour GIF with one image right after the global colour table (the
// layout the program's decoder reads). Only integer arithmetic is used, so
// every host makes the same bytes.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width;
  int height;
  std::vector<uint8_t> pixels;
  std::array<GifColorType, 256> palette{};
  uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// 0..255..0 over a period of 512.
int triangle(int v) {
  v &= 511;
  return v < 256 ? v : 511 - v;
}

int isqrt(int v) {
  int r = 0;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// A DAC-exact colour: 6-bit components written as 8-bit multiples of 4.
GifColorType dac(int r, int g, int b) {
  return {static_cast<GifByteType>(r * 4), static_cast<GifByteType>(g * 4),
          static_cast<GifByteType>(b * 4)};
}

// Interference of four waves over a colour wheel of 240 entries; 240 to 255
// stay black and unused, free for the trace colour.
Picture plasma() {
  Picture p{320, 200, std::vector<uint8_t>(320 * 200), {}};
  for (int i = 0; i < 240; ++i) {
    int phase = i * 512 / 240;
    p.palette[i] = dac(triangle(phase) / 6 + 4, triangle(phase + 170) / 6 + 2,
                       triangle(phase + 340) / 6 + 8);
  }
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int dx = x - 210, dy = y - 70;
      int v = triangle(x * 3) + triangle(y * 5) + triangle((x + 2 * y) * 2) +
              triangle(isqrt(dx * dx + dy * dy) * 6);
      p.at(x, y) = static_cast<uint8_t>(v * 240 / 1024);
    }
  return p;
}

// Sky 1..62 (dark blue into orange), sun 64..71, hills 72..79, sea 80..143.
// Entry 0 stays black: the screen is cleared to colour 0, so it is the
// surround of a picture smaller than the screen.
Picture sunset() {
  Picture p{200, 120, std::vector<uint8_t>(200 * 120), {}};
  for (int i = 1; i < 64; ++i) p.palette[i] = dac(4 + i * 59 / 63, 2 + i * 30 / 63, 24 - i * 20 / 63);
  for (int i = 0; i < 8; ++i) p.palette[64 + i] = dac(63, 63 - i * 3, 40 - i * 5);
  for (int i = 0; i < 8; ++i) p.palette[72 + i] = dac(6 + i, 3 + i / 2, 10 + i);
  for (int i = 0; i < 64; ++i) p.palette[80 + i] = dac(2 + i * 40 / 63, 4 + i * 14 / 63, 20 - i * 10 / 63);
  constexpr int kHorizon = 78;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) {
      int sx = x - 100, sy = y - 62;
      int sun = sx * sx + sy * sy;
      int hill = 62 + triangle(x * 7 + 60) / 24 - triangle(x * 3) / 16;
      uint8_t c;
      if (y >= kHorizon) {
        int depth = y - kHorizon;  // brighter near the horizon, a glittering path below the sun
        int glitter = (sx < 20 - depth / 4 && sx > -20 + depth / 4 && (y + x / 3) % 4 < 2) ? 20 : 0;
        c = static_cast<uint8_t>(80 + std::clamp(63 - depth * 3 / 2 + glitter, 0, 63));
      } else if (y >= hill) {
        c = static_cast<uint8_t>(72 + (x * 5 + y * 3) % 8 / 2);
      } else if (sun < 22 * 22) {
        c = static_cast<uint8_t>(64 + sun * 8 / (22 * 22));
      } else {
        c = static_cast<uint8_t>(1 + y * 62 / kHorizon);
      }
      p.at(x, y) = c;
    }
  return p;
}

// giflib writes through this into memory; the file is written in one go.
int append_bytes(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

void write_gif(const Picture& picture, const std::string& path) {
  int error = 0;
  std::vector<uint8_t> bytes;
  GifFileType* gif = EGifOpen(&bytes, append_bytes, &error);
  if (gif == nullptr) {
    std::fprintf(stderr, "mkpictures: %s: %s\n", path.c_str(), GifErrorString(error));
    std::exit(1);
  }
  ColorMapObject* map = GifMakeMapObject(256, picture.palette.data());
  bool ok = EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> row(static_cast<std::size_t>(picture.width));
  for (int y = 0; ok && y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) row[x] = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
    ok = EGifPutLine(gif, row.data(), picture.width) == GIF_OK;
  }
  if (!ok) std::fprintf(stderr, "mkpictures: %s: %s\n", path.c_str(), GifErrorString(gif->Error));
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) std::fprintf(stderr, "mkpictures: %s: cannot write\n", path.c_str());
  if (!ok || !file) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkpictures OUTPUT_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  write_gif(plasma(), dir + "/PLASMA.GIF");
  write_gif(sunset(), dir + "/SUNSET.GIF");
  return 0;
}
