/*
 * Writes pictures and raw RGB through the PNG writers and checks the files by reading them back. A
 * small libpng reader undoes no encoding choices, so size, colour type, palette and pixels are
 * compared as they were stored. The frame sequence writer is held to the single-picture writer
 * instead, by comparing whole files byte for byte.
 */
#include "host/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>

#include "temp_folder.h"

namespace host {
namespace {

// The zeros and empty vectors are also what a file that cannot be opened or decoded gives, so the
// size checks fail on it. Pixels are the rows end to end: one byte each for 8-bit palette images,
// three for RGB.
struct ReadPng {
  int width = 0, height = 0, bit_depth = 0, color_type = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;
};

ReadPng read_png(const std::string& path) {
  ReadPng r;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return r;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports a decoding error by jumping back here with a
  // nonzero value. The partly filled result is dropped.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_init_io(png, file.get());
  // The identity transform leaves palette indices unexpanded, so they can be compared with the
  // picture's own.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  r.width = png_get_image_width(png, info);
  r.height = png_get_image_height(png, info);
  r.bit_depth = png_get_bit_depth(png, info);
  r.color_type = png_get_color_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  // An RGB file has no palette chunk and leaves this empty. The entries belong to libpng, so they
  // are copied before the destroy below.
  if (png_get_PLTE(png, info, &colours, &count)) r.palette.assign(colours, colours + count);
  png_bytepp rows = png_get_rows(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  for (int y = 0; y < r.height; ++y) r.pixels.insert(r.pixels.end(), rows[y], rows[y] + row_bytes);
  png_destroy_read_struct(&png, &info, nullptr);
  return r;
}

// In a folder of this test process's own, removed at its end.
std::string temp_file(const char* name) {
  static test_files::TempFolder folder;
  return folder.file(name);
}

TEST(Png, PicturesArePalettedWithTheDacAsShown) {
  hw::vga::Picture p;
  p.width = 320;
  p.height = 400;
  p.graphics = true;
  p.index.resize(320 * 400);
  // Each row starts 193 further on than the one above (2240 + 1, modulo 256), so a shifted or
  // repeated row would show.
  for (size_t i = 0; i < p.index.size(); ++i) p.index[i] = static_cast<uint8_t>(i * 7 + i / 320);
  // DAC 63 shows as 255, 1 as 4, 32 as 130 (v x 4 + v / 16).
  for (int i = 0; i < 256; ++i) {
    // Red, green and blue follow different patterns, so swapped channels would show: entry 63 is
    // 255, 192, 63.
    int v = i % 64;
    p.palette[i * 3] = static_cast<uint8_t>(v * 4 + v / 16);
    p.palette[i * 3 + 1] = static_cast<uint8_t>(255 - i);
    p.palette[i * 3 + 2] = static_cast<uint8_t>(i);
  }
  std::string path = temp_file("korval_png_test.png"), error;
  ASSERT_TRUE(write_picture_png(path, p, error)) << error;
  ReadPng r = read_png(path);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 400);
  EXPECT_EQ(r.bit_depth, 8);
  EXPECT_EQ(r.color_type, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(r.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(r.palette[i].red, p.palette[i * 3]);
    EXPECT_EQ(r.palette[i].green, p.palette[i * 3 + 1]);
    EXPECT_EQ(r.palette[i].blue, p.palette[i * 3 + 2]);
  }
  EXPECT_EQ(r.palette[63].red, 255);
  EXPECT_EQ(r.pixels, p.index);
  std::filesystem::remove(path);
}

TEST(Png, NoSignalIsBlack) {
  std::string path = temp_file("korval_png_black.png"), error;
  ASSERT_TRUE(write_picture_png(path, hw::vga::Picture{}, error)) << error;
  ReadPng r = read_png(path);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 400);
  // ASSERT stops at the first wrong pixel instead of reporting up to 128000 of them.
  for (auto px : r.pixels) ASSERT_EQ(px, 0);
  EXPECT_EQ(r.palette[0].red + r.palette[0].green + r.palette[0].blue, 0);
  std::filesystem::remove(path);
}

TEST(Png, UnwritablePathIsAnErrorNotACrash) {
  std::string error;
  EXPECT_FALSE(write_picture_png("/no/such/folder/x.png", hw::vga::Picture{}, error));
  EXPECT_NE(error.find("/no/such/folder/x.png"), std::string::npos);
  // The RGB writer takes packed rows: 4 x 2 pixels of 3 bytes, 24 in all.
  std::vector<uint8_t> rgb(3 * 4 * 2, 0x80);
  std::string path = temp_file("korval_png_rgb.png");
  ASSERT_TRUE(write_rgb_png(path, 4, 2, rgb, error));
  ReadPng r = read_png(path);
  EXPECT_EQ(r.color_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(r.pixels, rgb);
  std::filesystem::remove(path);
}

// A file that cannot be opened reads as empty, so both writes are asserted before their bytes are
// compared.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each frame file is its picture's PNG, byte for byte, whether the frame
// repeats the one before or differs from it by one pixel, one palette
// entry or its signal.
TEST(Png, FrameFilesAreThePicturesWhetherRepeatedOrNot) {
  test_files::TempFolder folder;
  const std::string dir = folder.path().string();
  hw::vga::Picture a;
  a.width = 320;
  a.height = 400;
  a.graphics = true;
  a.index.resize(320 * 400);
  for (size_t i = 0; i < a.index.size(); ++i) a.index[i] = static_cast<uint8_t>(i / 640);
  for (int i = 0; i < 256 * 3; ++i) a.palette[i] = static_cast<uint8_t>(i);
  hw::vga::Picture pixel = a;
  pixel.index[320 * 399 + 319] ^= 1;
  hw::vga::Picture colour = a;
  // The pixels only use indices 0 to 199, so this change to entry 255 shows in the palette alone.
  colour.palette[255 * 3 + 2] ^= 1;
  hw::vga::Picture none;
  // One FrameFiles writes them all in order, so each frame meets whatever the one before left
  // behind, including the return to the first picture after each kind of change.
  const hw::vga::Picture* frames[] = {&a, &a, &pixel, &pixel, &a, &colour, &none, &none, &a};
  FrameFiles files;
  int n = 0;
  for (const hw::vga::Picture* picture : frames) {
    std::string frame = dir + "/frame" + std::to_string(n) + ".png";
    std::string single = dir + "/single" + std::to_string(n) + ".png";
    std::string error;
    ASSERT_TRUE(files.write(frame, *picture, error)) << error;
    ASSERT_TRUE(write_picture_png(single, *picture, error)) << error;
    EXPECT_EQ(bytes_of(frame), bytes_of(single)) << "frame " << n;
    ++n;
  }
  // Equal bytes above would prove little if a changed pixel left the file the same.
  EXPECT_NE(bytes_of(dir + "/frame1.png"), bytes_of(dir + "/frame2.png"));
}

}  // namespace
}  // namespace host
