// Writes GIF files for the tests: our own LZW encoder with knobs for the
// corners of the format (minimum code size, clear codes, a stream without
// an initial clear code, a full table kept in use, sub-block sizes).
//
// The encoder follows the decoder's bookkeeping: the decoder makes a table
// entry one code after the encoder does, and widens its codes when its next
// free entry reaches 2^(code size), so the encoder keeps a model of that
// counter and writes every code in the width the decoder will read it in.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gif_writer {

struct LzwOptions {
  int min_code_size = 8;
  bool initial_clear = true;
  // Without an initial clear code: this many pixels go out as plain root
  // codes before the first clear code.
  int literals_first = 0;
  int clear_every = 0;       // a clear after this many codes (0: only when the table is full)
  int clears_in_a_row = 1;   // how many clear codes make one clear
  bool keep_full_table = false;  // code on with a full table instead of clearing
  bool end_code = true;
};

class BitWriter {
 public:
  void put(uint32_t code, int bits) {
    accumulator_ |= code << filled_;
    filled_ += bits;
    while (filled_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(accumulator_));
      accumulator_ >>= 8;
      filled_ -= 8;
    }
  }
  std::vector<uint8_t> finish() {
    if (filled_ > 0) bytes_.push_back(static_cast<uint8_t>(accumulator_));
    filled_ = 0;
    accumulator_ = 0;
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t accumulator_ = 0;
  int filled_ = 0;
};

class LzwEncoder {
 public:
  explicit LzwEncoder(const LzwOptions& o)
      : o_(o), clear_(1 << o.min_code_size), end_(clear_ + 1), first_free_(clear_ + 2) {
    restart();
    first_after_clear_ = false;  // a stream without a clear code starts "like any other"
  }

  std::vector<uint8_t> encode(const std::vector<uint8_t>& pixels) {
    size_t i = 0;
    if (o_.initial_clear) {
      emit_clear();
    } else {
      for (; i < pixels.size() && static_cast<int>(i) < o_.literals_first; ++i) emit(pixels[i]);
      if (i < pixels.size()) emit_clear();
    }
    int string = -1;
    for (; i < pixels.size(); ++i) {
      uint8_t p = pixels[i];
      if (string < 0) {
        string = p;
        continue;
      }
      auto found = table_.find(key(string, p));
      if (found != table_.end()) {
        string = found->second;
        continue;
      }
      emit(static_cast<uint32_t>(string));
      if (next_entry_ < 4096) table_[key(string, p)] = next_entry_++;
      ++codes_since_clear_;
      bool full = next_entry_ >= 4096 && !o_.keep_full_table;
      if (full || (o_.clear_every > 0 && codes_since_clear_ >= o_.clear_every)) emit_clear();
      string = p;
    }
    if (string >= 0) emit(static_cast<uint32_t>(string));
    if (o_.end_code) emit(static_cast<uint32_t>(end_));
    return bits_.finish();
  }

 private:
  static int key(int string, uint8_t p) { return string * 256 + p; }

  void restart() {
    table_.clear();
    next_entry_ = first_free_;
    decoder_next_ = first_free_;
    code_size_ = o_.min_code_size + 1;
    first_after_clear_ = true;
    codes_since_clear_ = 0;
  }

  void emit_clear() {
    for (int n = 0; n < o_.clears_in_a_row; ++n) {
      bits_.put(static_cast<uint32_t>(clear_), code_size_);
      code_size_ = o_.min_code_size + 1;
    }
    restart();
  }

  // Writes one code, then steps the decoder's counter as reading it would.
  void emit(uint32_t code) {
    bits_.put(code, code_size_);
    if (first_after_clear_) {
      first_after_clear_ = false;
      return;
    }
    int limit = 1 << code_size_;
    if (decoder_next_ < limit) ++decoder_next_;
    if (decoder_next_ >= limit && code_size_ < 12) ++code_size_;
  }

  LzwOptions o_;
  int clear_, end_, first_free_;
  std::map<int, int> table_;
  int next_entry_ = 0;
  int decoder_next_ = 0;
  int code_size_ = 0;
  bool first_after_clear_ = true;
  int codes_since_clear_ = 0;
  BitWriter bits_;
};

inline std::vector<uint8_t> lzw_encode(const std::vector<uint8_t>& pixels, const LzwOptions& o) {
  return LzwEncoder(o).encode(pixels);
}

// A palette of 8-bit values whose 6-bit DAC values are all different.
inline std::array<uint8_t, 768> test_palette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
  return p;
}

// The one layout the program reads: header, logical screen with a 256-entry
// global table, the image descriptor at once, the LZW data in sub-blocks.
inline std::vector<uint8_t> gif_file(int width, int height, const std::array<uint8_t, 768>& palette,
                                     int min_code_size, const std::vector<uint8_t>& data,
                                     int sub_block = 255, const std::string& version = "89a") {
  std::vector<uint8_t> f = {'G', 'I', 'F'};
  for (char c : version) f.push_back(static_cast<uint8_t>(c));
  auto word = [&](int v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  word(width);
  word(height);
  f.insert(f.end(), {0xF7, 0x00, 0x00});  // global table of 256 entries, 8 bits a colour
  f.insert(f.end(), palette.begin(), palette.end());
  f.push_back(0x2C);
  word(0);
  word(0);
  word(width);
  word(height);
  f.push_back(0x00);
  f.push_back(static_cast<uint8_t>(min_code_size));
  for (size_t at = 0; at < data.size(); at += static_cast<size_t>(sub_block)) {
    size_t n = std::min(data.size() - at, static_cast<size_t>(sub_block));
    f.push_back(static_cast<uint8_t>(n));
    f.insert(f.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
  }
  f.push_back(0x00);
  f.push_back(0x3B);
  return f;
}

// A whole picture: LZW-encoded pixels in the layout above.
inline std::vector<uint8_t> gif_picture(int width, int height, const std::vector<uint8_t>& pixels,
                                        const std::array<uint8_t, 768>& palette = test_palette(),
                                        const LzwOptions& o = {}) {
  return gif_file(width, height, palette, o.min_code_size, lzw_encode(pixels, o));
}

// Codes written at given widths, for hand-made streams.
inline std::vector<uint8_t> codes(const std::vector<std::pair<uint32_t, int>>& code_and_width) {
  BitWriter w;
  for (auto [code, bits] : code_and_width) w.put(code, bits);
  return w.finish();
}

}  // namespace gif_writer
