// The GIF decoder: one layout only, a 256-colour global colour table followed
// at once by a single non-interlaced image without a local table.
//
// Ref: the GIF89a document of CompuServe, section 22 (LZW with variable-length codes,
// packed least significant bit first, in sub-blocks of up to 255 bytes).
//
// The decoding tables are three far blocks (string stack 4,097, suffix
// 4,097 and prefix 8,194 bytes), taken from the far heap for one decode and
// given back at its end. A corrupt stream is held in bounds: the output
// stops at width x height pixels (and at the 65,534 bytes of the caller's
// block), data that ends before the end code ends the picture (the pixels
// not reached are 0), and a code above the next free entry counts as the
// entry just made, so every prefix chain falls to a root and fits the
// string stack.
#include "background/gif.h"

#include <algorithm>
#include <cstring>

#include "hw/dos.h"

namespace korval {
namespace {

constexpr int kTableEntries = 4097;
constexpr uint16_t kMaxCodeSize = 12;
constexpr uint32_t kMaxPixels = 65534;  // the picture block of the background
constexpr int kPaletteBytes = 768;

constexpr uint32_t kCodeMasks[kMaxCodeSize + 1] = {
    0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F, 0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF,
};

struct Decoder {
  hw::DosFile* file = nullptr;
  int16_t block_position = 0;  // next unread byte of block_buffer
  int16_t block_left = 0;
  int16_t bits_left = 0;
  uint8_t current_byte = 0;
  uint32_t accumulator = 0;
  uint16_t code_size = 0;
  uint16_t clear_code = 0;
  uint16_t end_code = 0;
  uint16_t first_free = 0;
  uint16_t next_free = 0;
  uint16_t code_limit = 0;
  bool data_ended = false;  // the file ended before the end code
  hw::FarPtr stack_block, suffix_block, prefix_block;
  uint8_t* stack = nullptr;
  uint8_t* suffix = nullptr;
  uint8_t* prefix = nullptr;  // 16-bit entries, low byte first
};
Decoder d;
uint8_t block_buffer[257];

// far_alloc hands out blocks at offset 0 and the tables are far smaller
// than 64 KB, so each table is contiguous from its first byte.
uint8_t* table_bytes(hw::FarPtr block) { return &hw::far_byte(block, 0); }

uint16_t prefix_of(const uint8_t* prefix, uint16_t code) {
  uint16_t value;
  std::memcpy(&value, prefix + 2 * code, 2);
  return value;
}
void set_prefix(uint8_t* prefix, uint16_t code, uint16_t value) {
  std::memcpy(prefix + 2 * code, &value, 2);
}

// A byte of the file outside the image data; 0 once the file has ended.
uint8_t read_byte(hw::DosFile* f) {
  int b = hw::dos_getc(f);
  return static_cast<uint8_t>(b < 0 ? 0 : b);
}

void skip_bytes(hw::DosFile* f, int count) {
  for (int i = 0; i < count; ++i) hw::dos_getc(f);
}

// Starts the next sub-block and takes its first byte. A length byte of 0 is
// not a terminator here: only the end code ends the picture.
uint8_t next_sub_block_byte() {
  d.block_position = 0;
  int length = hw::dos_getc(d.file);
  if (length < 0) {
    d.data_ended = true;
    return 0;
  }
  d.block_left = static_cast<int16_t>(length);
  if (length != 0) {
    size_t got = hw::dos_fread(block_buffer, 1, static_cast<size_t>(length), d.file);
    if (got == 0) {
      d.data_ended = true;
      return 0;
    }
    d.block_left = static_cast<int16_t>(got);
  }
  --d.block_left;
  return block_buffer[d.block_position++];
}

// The next byte of the image data, crossing into the next sub-block when the
// current one is used up.
inline uint8_t next_data_byte() {
  if (d.block_left <= 0) return next_sub_block_byte();
  --d.block_left;
  return block_buffer[d.block_position++];
}

// The next code, least significant bit first across bytes and sub-blocks.
// The accumulator keeps the bits of the current byte not used yet (fewer
// than 8 between two codes), so whole bytes are added only as needed.
inline uint16_t read_code() {
  while (d.bits_left < static_cast<int16_t>(d.code_size)) {
    d.current_byte = next_data_byte();
    d.accumulator |= static_cast<uint32_t>(d.current_byte) << d.bits_left;
    d.bits_left = static_cast<int16_t>(d.bits_left + 8);
  }
  auto code = static_cast<uint16_t>(d.accumulator & kCodeMasks[d.code_size]);
  d.accumulator >>= d.code_size;
  d.bits_left = static_cast<int16_t>(d.bits_left - d.code_size);
  return d.data_ended ? d.end_code : code;
}

bool allocate_tables() {
  d.stack_block = hw::far_alloc(kTableEntries);
  if (d.stack_block.null()) return false;
  d.suffix_block = hw::far_alloc(kTableEntries);
  if (d.suffix_block.null()) return false;
  d.prefix_block = hw::far_alloc(2 * kTableEntries);
  if (d.prefix_block.null()) return false;
  d.stack = table_bytes(d.stack_block);
  d.suffix = table_bytes(d.suffix_block);
  d.prefix = table_bytes(d.prefix_block);
  return true;
}

void release_tables() {
  for (hw::FarPtr* block : {&d.prefix_block, &d.suffix_block, &d.stack_block})
    if (!block->null()) hw::far_free(*block);
}

// The picture block: pixels go to it in order and stop at its end. A block
// that does not wrap at the end of its segment (every block far_alloc hands
// out) is written through one pointer.
class PixelSink {
 public:
  PixelSink(hw::FarPtr block, uint32_t limit) : block_(block), limit_(limit) {
    if (block.offset + limit <= 0x10000u) direct_ = &hw::far_byte(block, 0);
  }
  bool full() const { return count_ >= limit_; }
  void put(uint8_t value) {
    if (!full()) store(value);
  }
  // Empties the string stack, top first.
  void put_reversed(const uint8_t* stack, int depth) {
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(depth), limit_ - count_);
    if (direct_ == nullptr) {
      for (uint32_t i = 1; i <= n; ++i) store(stack[depth - i]);
      return;
    }
    uint8_t* to = direct_ + count_;
    for (uint32_t i = 1; i <= n; ++i) *to++ = stack[depth - i];
    count_ += n;
  }
  // Pixels that the stream never reached are 0, whatever the block held.
  void finish() {
    while (!full()) store(0);
  }

 private:
  void store(uint8_t value) {
    if (direct_ != nullptr) direct_[count_++] = value;
    else hw::far_byte(block_, static_cast<uint16_t>(count_++)) = value;
  }
  hw::FarPtr block_;
  uint8_t* direct_ = nullptr;
  uint32_t limit_;
  uint32_t count_ = 0;
};

void reset_code_size(uint16_t min_code_size) {
  d.code_size = static_cast<uint16_t>(min_code_size + 1);
  d.code_limit = static_cast<uint16_t>(1u << d.code_size);
  d.next_free = d.first_free;
}

// The LZW loop. The string of each code is built backwards on the stack and
// then emptied into the picture.
void decode_image(uint16_t min_code_size, PixelSink& out) {
  d.clear_code = static_cast<uint16_t>(1u << min_code_size);
  d.end_code = static_cast<uint16_t>(d.clear_code + 1);
  d.first_free = static_cast<uint16_t>(d.clear_code + 2);
  reset_code_size(min_code_size);
  uint16_t old_code = 0;
  uint8_t first_byte = 0;
  // Held in locals: the tables' bytes could otherwise alias the decoder
  // state, and every store would make the compiler read it again.
  uint8_t* const stack = d.stack;
  uint8_t* const suffix = d.suffix;
  uint8_t* const prefix = d.prefix;
  const uint16_t first_free = d.first_free;
  while (!out.full()) {
    uint16_t c = read_code();
    if (c == d.end_code) break;
    if (c == d.clear_code) {
      reset_code_size(min_code_size);
      do c = read_code();
      while (c == d.clear_code);
      if (c == d.end_code) break;
      if (c >= d.next_free) c = 0;
      old_code = c;
      first_byte = static_cast<uint8_t>(c);
      out.put(first_byte);
      continue;
    }
    int sp = 0;
    uint16_t cur = c;
    bool not_in_table = cur >= d.next_free;
    if (not_in_table) {  // the old string followed by its own first byte
      cur = old_code;
      stack[sp++] = first_byte;
    }
    // Every entry's prefix is a smaller code (see below), so the chain falls
    // to a root within the entries made since the last clear code, and a
    // string is at most 4,091 bytes long: it fits the stack.
    while (cur >= first_free) {
      stack[sp++] = suffix[cur];
      cur = prefix_of(prefix, cur);
    }
    stack[sp++] = static_cast<uint8_t>(cur);
    if (d.next_free < d.code_limit) {
      first_byte = static_cast<uint8_t>(cur);
      suffix[d.next_free] = static_cast<uint8_t>(cur);
      set_prefix(prefix, d.next_free, old_code);
      // A code above next free (a corrupt stream) stands for the entry just
      // made, as the code equal to next free does; the next entry's prefix
      // is then never a code beyond the table.
      old_code = not_in_table ? d.next_free : c;
      ++d.next_free;
    }
    if (d.next_free >= d.code_limit && d.code_size < kMaxCodeSize) {
      d.code_limit = static_cast<uint16_t>(d.code_limit * 2);
      ++d.code_size;
    }
    out.put_reversed(stack, sp);
  }
}

int16_t close_with(int16_t result) {
  hw::dos_fclose(d.file);
  d.file = nullptr;
  return result;
}

}  // namespace

int16_t gif_read_code() { return static_cast<int16_t>(read_code()); }

int16_t gif_decode(const char* path, hw::FarPtr pixels, uint8_t* palette, int16_t* width_out,
                   int16_t* height_out) {
  d = {};
  d.file = hw::dos_fopen(path, "rb");
  if (d.file == nullptr) return 99;
  char signature[3];
  for (char& ch : signature) ch = static_cast<char>(read_byte(d.file));
  skip_bytes(d.file, 3);  // the version is not looked at
  if (std::memcmp(signature, "GIF", 3) != 0) return close_with(1);
  skip_bytes(d.file, 7);  // logical screen descriptor
  for (int i = 0; i < kPaletteBytes; ++i) {
    uint8_t v = read_byte(d.file);
    if (palette != nullptr) palette[i] = static_cast<uint8_t>(v >> 2);  // 8-bit to 6-bit DAC
  }
  skip_bytes(d.file, 5);  // image separator, left, top
  uint16_t width = read_byte(d.file);
  width = static_cast<uint16_t>(width | read_byte(d.file) << 8);
  uint16_t height = read_byte(d.file);
  height = static_cast<uint16_t>(height | read_byte(d.file) << 8);
  if (width_out != nullptr) *width_out = static_cast<int16_t>(width);
  if (height_out != nullptr) *height_out = static_cast<int16_t>(height);
  if (pixels.null()) return close_with(0);

  skip_bytes(d.file, 1);  // image flags
  uint16_t min_code_size = read_byte(d.file);
  if (min_code_size < 2 || min_code_size > 9) return close_with(2);
  if (!allocate_tables()) {
    release_tables();
    return close_with(3);
  }
  PixelSink out(pixels, std::min<uint32_t>(uint32_t{width} * height, kMaxPixels));
  decode_image(min_code_size, out);
  out.finish();
  release_tables();
  return close_with(0);
}

}  // namespace korval
