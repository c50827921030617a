// The GIF decoder: one layout only, a 256-colour global colour table followed
// at once by a single non-interlaced image without a local table.
//
// Ref: the GIF89a document of CompuServe, section 22 (LZW with variable-length codes,
// packed least significant bit first, in sub-blocks of up to 255 bytes).
//
// The decoding tables are three far blocks, the stack (4,097 bytes), the
// suffix (4,097) and the prefix table (8,194), taken from the far heap for
// one decode and given back at its end. Every string of the table has
// already been written once, whole, into the picture: an entry is the
// previous code's string followed by the first byte of the current one, and
// the two stand side by side in the output. So the prefix block holds, per
// entry, the 16-bit place where its string starts in the picture, and a
// code is decoded by copying its string forward from there, with no prefix
// chain to walk and no string to reverse. An entry's length needs no table
// of its own: entry e was made by the code that begins where entry e + 1
// begins, so its string ends one byte past that place. The suffix block
// holds the one-byte strings of the root codes. The stack is not needed by
// the copy; it is still taken, so that a decode needs the far memory it
// always did and runs short of it (result 3) at the same point.
//
// The picture is built in a static buffer with one byte of 0 in front of it:
// that is the string of "old code 0" that a stream without a leading clear
// code starts from, so its first entry (0 followed by a byte) lies in the
// buffer like every other. The buffer has room behind the picture for the
// longest string and a 16-byte copy, so a string is copied whole in 16-byte
// steps and the picture is cut to width x height only when it goes to the
// caller's block.
//
// A corrupt stream is held in bounds: the output stops at width x height
// pixels (and at the 65,534 bytes of the caller's block), data that ends
// before the end code ends the picture (the pixels not reached are 0), and
// a code above the next free entry counts as the entry just made.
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
constexpr uint32_t kCopyStep = 16;
// A string is at most one byte longer than the previous code's, and the
// table has fewer than 4,096 entries after the roots: no string passes this.
constexpr uint32_t kMaxString = 4097;
constexpr uint32_t kMaxRoots = 512;  // minimum code size 9

constexpr uint32_t kCodeMasks[kMaxCodeSize + 1] = {
    0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F, 0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF,
};

struct Decoder {
  hw::DosFile* file = nullptr;
  // The bit reader: `bits` bits of `accumulator` are the next ones of the
  // stream. The bytes above them may already hold a copy of the following
  // bytes of the current sub-block, at the very places where they will be
  // ORed in again, so those copies do no harm.
  uint64_t accumulator = 0;
  int bits = 0;
  int block_position = 0;  // next unread byte of block_buffer
  int block_length = 0;    // bytes of the current sub-block in block_buffer
  bool data_ended = false;  // the file ended before the end code
  uint16_t code_size = 0;
  uint16_t clear_code = 0;
  uint16_t end_code = 0;
  uint16_t first_free = 0;
  uint16_t next_free = 0;
  uint16_t code_limit = 0;
  hw::FarPtr stack_block, suffix_block, prefix_block;
  uint8_t* roots = nullptr;   // suffix block: byte of each root code
  uint8_t* starts = nullptr;  // prefix block: 16-bit place in the picture per entry
};
Decoder d;
// The current sub-block. It is not cleared between decodes: a sub-block of
// length 0 yields the byte at its start, the first byte of the last
// sub-block read.
uint8_t block_buffer[257];
// picture[0] is the 0 in front of the picture; the picture starts at 1.
uint8_t picture[1 + kMaxPixels + kMaxString + kCopyStep];

// far_alloc hands out blocks at offset 0 and the tables are far smaller
// than 64 KB, so each table is contiguous from its first byte.
uint8_t* table_bytes(hw::FarPtr block) { return &hw::far_byte(block, 0); }

uint32_t start_of(const uint8_t* starts, uint32_t code) {
  uint16_t value;
  std::memcpy(&value, starts + 2 * code, 2);
  return value;
}
void set_start(uint8_t* starts, uint32_t code, uint32_t place) {
  auto value = static_cast<uint16_t>(place);
  std::memcpy(starts + 2 * code, &value, 2);
}

// A byte of the file outside the image data; 0 once the file has ended.
uint8_t read_byte(hw::DosFile* f) {
  int b = hw::dos_getc(f);
  return static_cast<uint8_t>(b < 0 ? 0 : b);
}

void skip_bytes(hw::DosFile* f, int count) {
  for (int i = 0; i < count; ++i) hw::dos_getc(f);
}

// Reads the next sub-block into block_buffer; false when the file has
// ended. A length byte of 0 is not a terminator here (only the end code
// ends the picture): such a block yields the one byte at the buffer's start.
bool read_sub_block() {
  if (d.data_ended) return false;
  int length = hw::dos_getc(d.file);
  if (length < 0) {
    d.data_ended = true;
    return false;
  }
  d.block_position = 0;
  d.block_length = 1;
  if (length != 0) {
    size_t got = hw::dos_fread(block_buffer, 1, static_cast<size_t>(length), d.file);
    if (got == 0) {
      d.data_ended = true;
      return false;
    }
    d.block_length = static_cast<int>(got);
  }
  return true;
}

// Tops the accumulator up byte by byte at the end of a sub-block, and reads
// the next sub-block only when the code needs a byte of it, as the stream
// is laid out. False when the data ends before the code is complete.
[[gnu::noinline]] bool refill_slowly() {
  for (;;) {
    while (d.bits <= 56 && d.block_position < d.block_length) {
      d.accumulator |= uint64_t{block_buffer[d.block_position++]} << d.bits;
      d.bits += 8;
    }
    if (d.bits >= d.code_size) return true;
    if (!read_sub_block()) return false;
  }
}

// The bit reader and the code size as the LZW loop holds them: in a local,
// which the stores into the picture and the tables cannot reach, so the
// compiler keeps it in registers. The slow refill works on the decoder's
// own copy.
struct Reader {
  uint64_t accumulator;
  int bits;
  int block_position;
  int block_length;
  uint16_t code_size;
  uint16_t end_code;
};

inline Reader take_reader() {
  return {d.accumulator, d.bits, d.block_position, d.block_length, d.code_size, d.end_code};
}
inline void give_reader(const Reader& r) {
  d.accumulator = r.accumulator;
  d.bits = r.bits;
  d.block_position = r.block_position;
  d.block_length = r.block_length;
  d.code_size = r.code_size;
}

// The next code, least significant bit first across bytes and sub-blocks;
// the end code once the data has ended. Inside a sub-block seven bytes are
// taken at once.
inline uint16_t read_code(Reader& r) {
  if (r.bits < r.code_size) {
    if (r.block_position + 8 <= r.block_length) {
      uint64_t next;
      std::memcpy(&next, block_buffer + r.block_position, 8);  // little-endian host
      r.accumulator |= next << r.bits;
      r.block_position += (63 - r.bits) >> 3;
      r.bits |= 56;
    } else {
      give_reader(r);
      bool complete = refill_slowly();
      r = take_reader();
      if (!complete) return r.end_code;
    }
  }
  auto code = static_cast<uint16_t>(r.accumulator & kCodeMasks[r.code_size]);
  r.accumulator >>= r.code_size;
  r.bits -= r.code_size;
  return code;
}

bool allocate_tables() {
  d.stack_block = hw::far_alloc(kTableEntries);
  if (d.stack_block.null()) return false;
  d.suffix_block = hw::far_alloc(kTableEntries);
  if (d.suffix_block.null()) return false;
  d.prefix_block = hw::far_alloc(2 * kTableEntries);
  if (d.prefix_block.null()) return false;
  d.roots = table_bytes(d.suffix_block);
  d.starts = table_bytes(d.prefix_block);
  return true;
}

void release_tables() {
  for (hw::FarPtr* block : {&d.prefix_block, &d.suffix_block, &d.stack_block})
    if (!block->null()) hw::far_free(*block);
}

// Copies a string that lies wholly before `to` (so the bytes read are final
// ones) in 16-byte steps; up to 15 bytes behind it are overwritten, which
// the next string or the final cut takes care of. A step may read bytes the
// step before has just written (a string less than 16 bytes before `to`):
// those lie past the string, so memmove's "read all, then write" suffices.
inline void copy_string(uint8_t* to, const uint8_t* from, uint32_t length) {
  for (;;) {
    std::memmove(to, from, kCopyStep);
    if (length <= kCopyStep) return;
    to += kCopyStep;
    from += kCopyStep;
    length -= kCopyStep;
  }
}

// The LZW loop; returns the number of pixels decoded (possibly more than
// `limit`: the last string is written whole into the buffer's spare room).
uint32_t decode_image(uint16_t min_code_size, uint32_t limit) {
  d.clear_code = static_cast<uint16_t>(1u << min_code_size);
  d.end_code = static_cast<uint16_t>(d.clear_code + 1);
  d.first_free = static_cast<uint16_t>(d.clear_code + 2);
  // Held in locals: the tables' bytes could otherwise alias the decoder
  // state, and every store would make the compiler read it again.
  uint8_t* const roots = d.roots;
  uint8_t* const starts = d.starts;
  uint8_t* const out = picture;
  const uint16_t first_free = d.first_free;
  const uint16_t clear_code = d.clear_code;
  const uint16_t end_code = d.end_code;
  Reader r = take_reader();
  uint16_t next_free = 0, code_limit = 0;
  auto reset_code_size = [&] {
    r.code_size = static_cast<uint16_t>(min_code_size + 1);
    code_limit = static_cast<uint16_t>(1u << r.code_size);
    next_free = first_free;
  };
  reset_code_size();
  for (uint32_t i = 0; i < kMaxRoots + kCopyStep; ++i) roots[i] = static_cast<uint8_t>(i);
  // Before any clear code the previous string is "0", the byte in front of
  // the picture; entry first free will start there.
  out[0] = 0;
  uint32_t previous = 0;  // where the previous code's string starts
  set_start(starts, first_free, previous);
  uint32_t n = 1;  // where the next string goes
  const uint32_t end = 1 + limit;
  while (n < end) {
    uint16_t c = read_code(r);
    if (static_cast<uint16_t>(c - clear_code) <= 1) {
      if (c == end_code) break;
      reset_code_size();
      do c = read_code(r);
      while (c == clear_code);
      if (c == end_code) break;
      if (c >= next_free) c = 0;
      out[n] = static_cast<uint8_t>(c);
      previous = n;
      set_start(starts, first_free, previous);
      ++n;
      continue;
    }
    uint32_t length;
    if (c < next_free) {
      bool root = c < first_free;
      uint32_t from = start_of(starts, c);
      length = root ? 1 : start_of(starts, c + 1u) - from + 1;
      copy_string(out + n, root ? roots + c : out + from, length);
    } else {  // the previous string followed by its own first byte
      length = n - previous + 1;
      copy_string(out + n, out + previous, length - 1);
      out[n + length - 1] = out[previous];
    }
    // The new entry (the previous string and this one's first byte) starts
    // where the previous string does, already noted at its index; the next
    // entry will start here.
    if (next_free < code_limit) {
      set_start(starts, next_free + 1u, n);
      ++next_free;
      if (next_free >= code_limit && r.code_size < kMaxCodeSize) {
        code_limit = static_cast<uint16_t>(code_limit * 2);
        ++r.code_size;
      }
    }
    previous = n;
    n += length;
  }
  give_reader(r);
  d.next_free = next_free;
  d.code_limit = code_limit;
  return n - 1;
}

// Hands the picture to the caller's block, cut at `limit` pixels; pixels
// that the stream never reached are 0, whatever the block held.
void store_picture(hw::FarPtr block, uint32_t limit, uint32_t decoded) {
  uint32_t count = std::min(decoded, limit);
  const uint8_t* from = picture + 1;
  if (block.offset + limit <= 0x10000u && hw::linear(block) + limit <= hw::memory::kSize) {
    uint8_t* to = &hw::far_byte(block, 0);
    std::memcpy(to, from, count);
    std::memset(to + count, 0, limit - count);
    return;
  }
  for (uint32_t i = 0; i < limit; ++i)
    hw::far_byte(block, static_cast<uint16_t>(i)) = i < count ? from[i] : 0;
}

int16_t close_with(int16_t result) {
  hw::dos_fclose(d.file);
  d.file = nullptr;
  return result;
}

}  // namespace

int16_t gif_read_code() {
  Reader r = take_reader();
  uint16_t code = read_code(r);
  give_reader(r);
  return static_cast<int16_t>(code);
}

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
  uint32_t limit = std::min<uint32_t>(uint32_t{width} * height, kMaxPixels);
  store_picture(pixels, limit, decode_image(min_code_size, limit));
  release_tables();
  return close_with(0);
}

}  // namespace korval
