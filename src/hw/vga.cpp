#include "hw/vga.h"

#include <algorithm>
#include <cstring>

#include "hw/bios.h"
#include "hw/machine.h"

namespace hw::vga {

namespace detail {
Memory memory;
bool marking_stores = false;
}

namespace {

// Port addresses (colour decoding: the CRTC and status at 0x3Dx).
constexpr uint16_t ATTR_INDEX_DATA = 0x3C0;
constexpr uint16_t ATTR_DATA_READ = 0x3C1;
constexpr uint16_t MISC_WRITE = 0x3C2;     // reads as input status 0
constexpr uint16_t SEQ_INDEX = 0x3C4;
constexpr uint16_t SEQ_DATA = 0x3C5;
constexpr uint16_t DAC_MASK = 0x3C6;
constexpr uint16_t DAC_READ_INDEX = 0x3C7;  // reads as the DAC state
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint16_t MISC_READ = 0x3CC;
constexpr uint16_t GC_INDEX = 0x3CE;
constexpr uint16_t GC_DATA = 0x3CF;
constexpr uint16_t CRTC_INDEX = 0x3D4;
constexpr uint16_t CRTC_DATA = 0x3D5;
constexpr uint16_t INPUT_STATUS_1 = 0x3DA;

// Register counts and the indices the model acts on.
constexpr int kCrtcRegs = 25;
constexpr int kGcRegs = 9;
constexpr int kAttrRegs = 21;
constexpr uint8_t SEQ_CLOCKING = 0x01, SEQ_MAP_MASK = 0x02, SEQ_MEMORY_MODE = 0x04;
constexpr uint8_t CRTC_MAX_SCAN = 0x09, CRTC_CURSOR_START = 0x0A, CRTC_CURSOR_END = 0x0B;
constexpr uint8_t CRTC_START_HIGH = 0x0C, CRTC_START_LOW = 0x0D;
constexpr uint8_t CRTC_OFFSET = 0x13, CRTC_UNDERLINE = 0x14, CRTC_MODE_CONTROL = 0x17;
constexpr uint8_t GC_MISC = 0x06;

// Input status 1: bit 0 display disabled (either blanking), bit 3 vertical
// retrace. The 31.469 kHz line is 800 dots of which 640 are shown; the
// frame begins with the two-line retrace, 37 lines before the 400 shown.
constexpr Nanos kLineNs = kFrameNs / 449;
constexpr Nanos kLineShownNs = kLineNs * 640 / 800;
constexpr int kFirstShownLine = 37;
constexpr int kShownLines = 400;

struct Vga {
  const TextFont* font = nullptr;
  uint8_t mode = 3;
  uint8_t misc = 0x67;
  uint8_t crtc_index = 0;
  std::array<uint8_t, kCrtcRegs> crtc{};
  uint8_t gc_index = 0;
  std::array<uint8_t, kGcRegs> gc{};
  uint8_t attr_index = 0;
  bool attr_data_next = false;  // the 0x3C0 flip-flop
  std::array<uint8_t, kAttrRegs> attr{};
  uint8_t dac_mask = 0xFF;
  uint8_t dac_write = 0, dac_write_component = 0;
  uint8_t dac_read = 0, dac_read_component = 0;
  bool dac_reading = false;
  std::array<uint8_t, 256 * 3> dac{};
};
Vga g;

// The standard register sets of the two BIOS modes.
struct ModeRegs {
  uint8_t misc;
  std::array<uint8_t, kSeqRegs> seq;
  std::array<uint8_t, kCrtcRegs> crtc;
  std::array<uint8_t, kGcRegs> gc;
  std::array<uint8_t, kAttrRegs> attr;
};

constexpr ModeRegs kMode3 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

constexpr ModeRegs kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x0E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

// The 64 colours of the EGA that mode 3 loads into DAC entries 0..63:
// bits 0-2 add 2/3 of blue, green, red, bits 3-5 add 1/3.
constexpr std::array<uint8_t, 64 * 3> ega_palette() {
  std::array<uint8_t, 64 * 3> p{};
  for (int i = 0; i < 64; ++i)
    for (int c = 0; c < 3; ++c) {
      int bit = 2 - c;  // red is bit 2 (and 5), blue bit 0 (and 3)
      p[i * 3 + c] = static_cast<uint8_t>(((i >> bit) & 1) * 42 + ((i >> (bit + 3)) & 1) * 21);
    }
  return p;
}
constexpr auto kEgaPalette = ega_palette();

void update_store_kind() {
  auto& m = detail::memory;
  uint8_t memory_mode = detail::value_of(m.seq[SEQ_MEMORY_MODE]);
  if (memory_mode & 0x08)
    m.kind = detail::StoreKind::chain4;
  else if (!(memory_mode & 0x04))
    m.kind = detail::StoreKind::odd_even;
  else
    m.kind = detail::StoreKind::planar;
  for (unsigned mask = 0; mask < m.plane_of_mask.size(); ++mask) {
    bool one_plane = m.kind == detail::StoreKind::planar && std::has_single_bit(mask);
    m.plane_of_mask[mask] = one_plane ? m.planes[std::countr_zero(mask)].data() : nullptr;
  }
  m.single_plane = m.plane_of_mask[detail::value_of(m.seq[SEQ_MAP_MASK]) & 0x0F];
}

void load_registers(const ModeRegs& r) {
  g.misc = r.misc;
  std::transform(r.seq.begin(), r.seq.end(), detail::memory.seq.begin(), detail::video_byte);
  g.crtc = r.crtc;
  g.gc = r.gc;
  g.attr = r.attr;
  g.attr_data_next = false;
  update_store_kind();
}

void load_dac(std::span<const uint8_t> values) {
  g.dac.fill(0);
  std::copy(values.begin(), values.end(), g.dac.begin());
  g.dac_write = g.dac_read = 0;
  g.dac_write_component = g.dac_read_component = 0;
}

// The frame event: at every start of vertical retrace, on the grid of
// frames since power-on, so that it agrees with input status bit 3. A host
// that fell behind skips the frames it missed.
void on_frame(Nanos) {
  Nanos now = clock::now();
  clock::schedule(Event::vga_frame, (now / kFrameNs + 1) * kFrameNs);
  if (config().host) config().host->frame(now);
}

uint8_t input_status_1() {
  g.attr_data_next = false;
  Nanos t = clock::now() % kFrameNs;
  Nanos line = t / kLineNs;
  bool vertical_blank = line < kFirstShownLine || line >= kFirstShownLine + kShownLines;
  bool horizontal_blank = t % kLineNs >= kLineShownNs;
  uint8_t status = (vertical_blank || horizontal_blank) ? 0x01 : 0x00;
  if (t < kRetraceNs) status |= 0x08;
  return status;
}

uint8_t dac_data_read() {
  uint8_t v = g.dac[g.dac_read * 3 + g.dac_read_component];
  if (++g.dac_read_component == 3) {
    g.dac_read_component = 0;
    ++g.dac_read;  // uint8_t: 255 wraps to 0
  }
  return v;
}

void dac_data_write(uint8_t value) {
  g.dac[g.dac_write * 3 + g.dac_write_component] = value & 0x3F;
  if (++g.dac_write_component == 3) {
    g.dac_write_component = 0;
    ++g.dac_write;
  }
}

void attr_write(uint8_t value) {
  if (!g.attr_data_next)
    g.attr_index = value & 0x3F;  // bit 5 is palette address source
  else if ((g.attr_index & 0x1F) < kAttrRegs)
    g.attr[g.attr_index & 0x1F] = value;
  g.attr_data_next = !g.attr_data_next;
}

uint8_t reg_or_ff(std::span<const uint8_t> regs, uint8_t index) {
  return index < regs.size() ? regs[index] : 0xFF;
}

}  // namespace

// The map mask changes with every pixel: it goes straight to the store
// path.
void detail::sequencer_data_write(uint8_t value) {
  Memory& m = memory;
  m.changed = true;
  uint8_t index = value_of(m.seq_index);
  if (index == SEQ_MAP_MASK) {
    m.seq[SEQ_MAP_MASK] = video_byte(value);
    m.single_plane = m.plane_of_mask[value & 0x0F];
  } else if (index < kSeqRegs) {
    m.seq[index] = video_byte(value);
    if (index == SEQ_MEMORY_MODE) update_store_kind();
  }
}

void detail::fill16(uint16_t offset, uint16_t value, uint32_t count) {
  Memory& m = memory;
  auto low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
  if (count == 0 || m.kind != StoreKind::planar) {
    for (; count > 0; --count, offset += 2) {
      store(offset, low);
      store(static_cast<uint16_t>(offset + 1), high);
    }
    return;
  }
  unsigned planes = value_of(m.seq[SEQ_MAP_MASK]) & 0x0F;
  if (planes == 0) return;
  auto bytes = static_cast<uint32_t>(std::min<uint64_t>(2ull * count, kPlaneBytes));
  uint32_t end = offset + bytes;  // up to 2 x 64 K: the part past 64 K wraps to 0
  for (; planes != 0; planes &= planes - 1) {
    VideoByte* plane = m.planes[std::countr_zero(planes)].data();
    if (low == high) {
      std::memset(plane + offset, low, std::min<uint32_t>(end, kPlaneBytes) - offset);
      if (end > kPlaneBytes) std::memset(plane, low, end - kPlaneBytes);
    } else {
      uint16_t at = offset;
      for (uint32_t n = count; n > 0; --n, at += 2) {
        plane[at] = video_byte(low);
        plane[static_cast<uint16_t>(at + 1)] = video_byte(high);
      }
    }
  }
  if (end > kPlaneBytes) {
    note_store(m, 0);
    note_store(m, 0xFFFF);
  } else {
    note_store(m, offset);
    note_store(m, static_cast<uint16_t>(end - 1));
  }
}

void reset(const TextFont* font) {
  g = {};
  detail::memory = {};
  detail::marking_stores = false;
  g.font = font;
  set_mode(3);
  clock::set_handler(Event::vga_frame, on_frame);
  clock::schedule(Event::vga_frame, (clock::now() / kFrameNs + 1) * kFrameNs);
}

// Unanswered ports (the monochrome addresses among them: the adapter
// decodes colour) read 0xFF and ignore writes.
uint8_t read(uint16_t port) {
  switch (port) {
    case ATTR_INDEX_DATA: return g.attr_index;
    case ATTR_DATA_READ: return reg_or_ff(g.attr, g.attr_index & 0x1F);
    case MISC_WRITE: return 0x00;
    case SEQ_INDEX: return detail::value_of(detail::memory.seq_index);
    case SEQ_DATA: return seq_reg(detail::value_of(detail::memory.seq_index));
    case DAC_MASK: return g.dac_mask;
    case DAC_READ_INDEX: return g.dac_reading ? 0x03 : 0x00;
    case DAC_WRITE_INDEX: return g.dac_write;
    case DAC_DATA: return dac_data_read();
    case MISC_READ: return g.misc;
    case GC_INDEX: return g.gc_index;
    case GC_DATA: return reg_or_ff(g.gc, g.gc_index);
    case CRTC_INDEX: return g.crtc_index;
    case CRTC_DATA: return reg_or_ff(g.crtc, g.crtc_index);
    case INPUT_STATUS_1: return input_status_1();
    default: return 0xFF;
  }
}

void write(uint16_t port, uint8_t value) {
  detail::memory.changed = true;
  switch (port) {
    case ATTR_INDEX_DATA: return attr_write(value);
    case MISC_WRITE: g.misc = value; return;
    case SEQ_INDEX: detail::memory.seq_index = detail::video_byte(value & 0x07); return;
    case SEQ_DATA: return detail::sequencer_data_write(value);
    case DAC_MASK: g.dac_mask = value; return;
    case DAC_READ_INDEX:
      g.dac_read = value;
      g.dac_read_component = 0;
      g.dac_reading = true;
      return;
    case DAC_WRITE_INDEX:
      g.dac_write = value;
      g.dac_write_component = 0;
      g.dac_reading = false;
      return;
    case DAC_DATA: return dac_data_write(value);
    case GC_INDEX: g.gc_index = value & 0x0F; return;
    case GC_DATA:
      if (g.gc_index < kGcRegs) g.gc[g.gc_index] = value;
      return;
    case CRTC_INDEX: g.crtc_index = value & 0x1F; return;
    case CRTC_DATA:
      if (g.crtc_index < kCrtcRegs) g.crtc[g.crtc_index] = value;
      return;
    default: return;
  }
}

void write_word(uint16_t port, uint16_t value) {
  auto low = static_cast<uint8_t>(value);
  auto high = static_cast<uint8_t>(value >> 8);
  if (port == SEQ_INDEX) return detail::write_sequencer_word(value);
  write(port, low);
  write(static_cast<uint16_t>(port + 1), high);
}

bool in_vertical_retrace(Nanos t) { return t % kFrameNs < kRetraceNs; }

// Bit 7 of the mode number keeps video memory, as the BIOS call does.
void set_mode(uint8_t number) {
  uint8_t base = number & 0x7F;
  if (base != 0x03 && base != 0x13) return;
  detail::memory.changed = true;
  g.mode = base;
  bool graphics = base == 0x13;
  load_registers(graphics ? kMode13 : kMode3);
  if (graphics)
    load_dac(std::span<const uint8_t>(bios::kMode13Palette, 256 * 3));
  else
    load_dac(kEgaPalette);
  if (number & 0x80) return;
  if (graphics)
    for (auto& p : detail::memory.planes) p.fill(detail::VideoByte{});
  else
    detail::memory.text.fill(0x0720);
}

uint8_t mode() { return g.mode; }

// The character height is the CRTC's maximum scan line; the cursor shape
// follows it as the BIOS sets it (lines 13-14 of 16, 6-7 of 8).
void set_text_rows(int rows) {
  detail::memory.changed = true;
  bool short_cells = rows == 50;
  uint8_t height = short_cells ? 8 : 16;
  g.crtc[CRTC_MAX_SCAN] = static_cast<uint8_t>((g.crtc[CRTC_MAX_SCAN] & 0xE0) | (height - 1));
  g.crtc[CRTC_CURSOR_START] = short_cells ? 0x06 : 0x0D;
  g.crtc[CRTC_CURSOR_END] = short_cells ? 0x07 : 0x0E;
}

int text_rows() { return kShownLines / ((g.crtc[CRTC_MAX_SCAN] & 0x1F) + 1); }

// A cell handed out may be written: the picture may change.
uint16_t& text_cell(int index) {
  detail::memory.changed = true;
  return detail::memory.text[static_cast<unsigned>(index) % kTextCells];
}

Changes take_changes() {
  detail::Memory& m = detail::memory;
  // Until now no store was marked: any of them may have changed the picture.
  Changes changes{m.changed || !detail::marking_stores};
  m.changed = false;
  detail::marking_stores = true;
  auto& blocks = m.stored;
  constexpr auto kStored = detail::video_byte(1);
  auto first = std::find(blocks.begin(), blocks.end(), kStored);
  if (first == blocks.end()) return changes;
  auto last = std::find(blocks.rbegin(), blocks.rend(), kStored).base() - 1;
  changes.low = static_cast<uint16_t>((first - blocks.begin()) * detail::kStoreBlock);
  changes.high = static_cast<uint16_t>((last - blocks.begin() + 1) * detail::kStoreBlock - 1);
  std::fill(first, last + 1, detail::VideoByte{});
  return changes;
}

uint8_t plane(int p, uint16_t offset) { return detail::value_of(detail::memory.planes[p & 3][offset]); }
uint8_t dac(int entry, int component) { return g.dac[(entry & 0xFF) * 3 + component % 3]; }
uint8_t seq_reg(uint8_t index) {
  return index < kSeqRegs ? detail::value_of(detail::memory.seq[index]) : 0xFF;
}
uint8_t crtc_reg(uint8_t index) { return reg_or_ff(g.crtc, index); }

// Rendering -------------------------------------------------------------

namespace {

constexpr int kGraphicsWidth = 320;
constexpr int kTextWidth = 640;
constexpr int kCellWidth = 8;  // the ninth dot of a 9-dot cell is not drawn

bool graphics_mode() { return g.gc[GC_MISC] & 0x01; }

// The DAC's 6-bit values as the 8-bit ones a monitor shows.
uint8_t eight_bits(uint8_t v) { return static_cast<uint8_t>(v * 4 + v / 16); }

void size_picture(Picture& out, int width, int height) {
  out.width = width;
  out.height = height;
  out.index.resize(static_cast<size_t>(width) * height);
}

// 256-colour scan-out, one memory row: 80 character clocks, each fetching
// one byte from every plane at the address counter (shifted left by 2 in
// double-word, 1 in word mode) for four pixels. The address wraps at 64 KB.
// `put` turns a palette index into the output pixel.
template <typename Pixel, typename Put>
void scan_row(unsigned counter, unsigned shift, Pixel* line, Put put) {
  // Read as bytes: a char type may read any object.
  const auto& planes = detail::memory.planes;
  const auto* p0 = reinterpret_cast<const uint8_t*>(planes[0].data());
  const auto* p1 = reinterpret_cast<const uint8_t*>(planes[1].data());
  const auto* p2 = reinterpret_cast<const uint8_t*>(planes[2].data());
  const auto* p3 = reinterpret_cast<const uint8_t*>(planes[3].data());
  constexpr unsigned kClocks = kGraphicsWidth / 4;
  if (shift == 0 && counter + kClocks <= kPlaneBytes) {
    // Byte mode without a wrap: the four planes' rows side by side.
    p0 += counter;
    p1 += counter;
    p2 += counter;
    p3 += counter;
    for (unsigned c = 0; c < kClocks; ++c, line += 4) {
      line[0] = put(p0[c]);
      line[1] = put(p1[c]);
      line[2] = put(p2[c]);
      line[3] = put(p3[c]);
    }
    return;
  }
  for (unsigned c = 0; c < kClocks; ++c, line += 4) {
    unsigned a = ((counter + c) << shift) & 0xFFFF;
    line[0] = put(p0[a]);
    line[1] = put(p1[a]);
    line[2] = put(p2[a]);
    line[3] = put(p3[a]);
  }
}

// Each memory row is shown on (maximum scan line + 1) scan lines, twice
// that with scan doubling; a row advances the counter by twice the offset
// register. The word mode's address wrap bit is not modelled.
struct ScanLayout {
  unsigned shift, pitch, start;
  int lines_per_row;
};

ScanLayout scan_layout() {
  return {(g.crtc[CRTC_UNDERLINE] & 0x40) ? 2u : (g.crtc[CRTC_MODE_CONTROL] & 0x40) ? 0u : 1u,
          g.crtc[CRTC_OFFSET] * 2u,
          static_cast<unsigned>(g.crtc[CRTC_START_HIGH] << 8 | g.crtc[CRTC_START_LOW]),
          ((g.crtc[CRTC_MAX_SCAN] & 0x1F) + 1) << (g.crtc[CRTC_MAX_SCAN] >> 7)};
}

unsigned row_counter(const ScanLayout& l, int y) {
  return l.start + static_cast<unsigned>(y / l.lines_per_row) * l.pitch;
}

// The shown lines [first, end): a line inside a memory row is a copy of the
// one above, except the first.
template <typename Pixel, typename Put>
void scan_lines(Pixel* out, int first, int end, Put put) {
  ScanLayout l = scan_layout();
  for (int y = first; y < end; ++y) {
    Pixel* line = out + static_cast<size_t>(y) * kGraphicsWidth;
    if (y != first && y % l.lines_per_row != 0)
      std::memcpy(line, line - kGraphicsWidth, kGraphicsWidth * sizeof(Pixel));
    else
      scan_row(row_counter(l, y), l.shift, line, put);
  }
}

template <typename Pixel, typename Put>
void scan_out(Pixel* out, Put put) {
  scan_lines(out, 0, kShownLines, put);
}

// Whether the memory row shown on line y fetches from plane offsets in
// [low, high]; a row that wraps at 64 KB counts as reaching them.
bool line_reaches(const ScanLayout& l, int y, unsigned low, unsigned high) {
  unsigned counter = row_counter(l, y);
  unsigned first = counter << l.shift, last = (counter + kGraphicsWidth / 4 - 1) << l.shift;
  if (last > 0xFFFF) return true;
  return first <= high && last >= low;
}

void render_graphics(Picture& out) {
  size_picture(out, kGraphicsWidth, kShownLines);
  scan_out(out.index.data(), [](uint8_t v) { return v; });
}

// One glyph row: the font's bits, or a solid block for a visible character
// when the machine has no font.
uint8_t glyph_row(uint8_t ch, int row, int height) {
  const TextFont* font = g.font;
  if (!font) return (ch == 0x00 || ch == 0x20 || ch == 0xFF) ? 0x00 : 0xFF;
  if (height <= 8) return font->rows8[ch * 8 + row];
  return font->rows16[ch * 16 + std::min(row, 15)];
}

// Attribute: foreground bits 0-3, background bits 4-6 (bit 7 is blink,
// shown steadily), each through the attribute controller's palette
// registers to a DAC entry. The cursor is not drawn.
void render_text(Picture& out) {
  size_picture(out, kTextWidth, kShownLines);
  int height = (g.crtc[CRTC_MAX_SCAN] & 0x1F) + 1;
  int columns = kTextWidth / kCellWidth;
  unsigned start = g.crtc[CRTC_START_HIGH] << 8 | g.crtc[CRTC_START_LOW];
  for (int y = 0; y < kShownLines; ++y) {
    int row = y / height;
    int glyph_line = y % height;
    uint8_t* line = out.index.data() + static_cast<size_t>(y) * kTextWidth;
    for (int c = 0; c < columns; ++c) {
      uint16_t cell = detail::memory.text[(start + row * columns + c) % kTextCells];
      auto attribute = static_cast<uint8_t>(cell >> 8);
      uint8_t fg = g.attr[attribute & 0x0F] & 0x3F;
      uint8_t bg = g.attr[(attribute >> 4) & 0x07] & 0x3F;
      uint8_t bits = glyph_row(static_cast<uint8_t>(cell), glyph_line, height);
      for (int b = 0; b < kCellWidth; ++b) line[c * kCellWidth + b] = (bits & (0x80 >> b)) ? fg : bg;
    }
  }
}

}  // namespace

void render(Picture& out) {
  out.graphics = graphics_mode();
  if (detail::value_of(detail::memory.seq[SEQ_CLOCKING]) & 0x20) {
    size_picture(out, out.graphics ? kGraphicsWidth : kTextWidth, kShownLines);
    std::fill(out.index.begin(), out.index.end(), 0);
    out.palette.fill(0);
    return;
  }
  for (size_t i = 0; i < g.dac.size(); ++i) out.palette[i] = eight_bits(g.dac[i]);
  if (out.graphics)
    render_graphics(out);
  else
    render_text(out);
}

Lines render_changes(Picture& out, const Changes& changes) {
  bool blank = detail::value_of(detail::memory.seq[SEQ_CLOCKING]) & 0x20;
  bool same_kind = out.graphics && out.width == kGraphicsWidth && out.height == kShownLines &&
                   out.index.size() == static_cast<size_t>(kGraphicsWidth) * kShownLines;
  if (changes.registers || blank || !graphics_mode() || !same_kind) {
    render(out);
    return {0, out.height};
  }
  if (changes.low > changes.high) return {};
  ScanLayout layout = scan_layout();
  Lines lines{kShownLines, 0};
  for (int y = 0; y < kShownLines; ++y)
    if (line_reaches(layout, y, changes.low, changes.high)) {
      lines.first = std::min(lines.first, y);
      lines.end = y + 1;
    }
  if (lines.end == 0) return {};
  scan_lines(out.index.data(), lines.first, lines.end, [](uint8_t v) { return v; });
  return lines;
}

void render_xrgb(Frame& out) {
  bool blank = detail::value_of(detail::memory.seq[SEQ_CLOCKING]) & 0x20;
  if (graphics_mode() && !blank) {
    std::array<uint32_t, 256> colour;
    for (int i = 0; i < 256; ++i)
      colour[i] = static_cast<uint32_t>(eight_bits(g.dac[i * 3])) << 16 |
                  eight_bits(g.dac[i * 3 + 1]) << 8 | eight_bits(g.dac[i * 3 + 2]);
    out.width = kGraphicsWidth;
    out.height = kShownLines;
    out.pixels.resize(kGraphicsWidth * kShownLines);
    scan_out(out.pixels.data(), [&colour](uint8_t v) { return colour[v]; });
    return;
  }
  static Picture picture;  // text and blank screens: through the indices
  render(picture);
  out.width = picture.width;
  out.height = picture.height;
  out.pixels.resize(picture.index.size());
  for (size_t i = 0; i < picture.index.size(); ++i) {
    const uint8_t* rgb = &picture.palette[picture.index[i] * 3];
    out.pixels[i] = static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
  }
}

}  // namespace hw::vga

namespace hw {

// Stores move no machine time, so once the first of them has run what
// was waiting, the others are points at which nothing can happen.
void video_fill16(uint16_t offset, uint16_t value, uint32_t count) {
  for (; count > 0 && clock::detail::countdown <= 0; --count, offset += 2) video_store16(offset, value);
  vga::detail::fill16(offset, value, count);
}

}  // namespace hw
