// The VGA: four 64 KB planes, sequencer, CRTC, DAC and input status.
//
// Ref: IBM VGA Technical Reference. Ports: 0x3C4/0x3C5 sequencer (index 1
// clocking mode, bit 5 screen off; 2 map mask; 4 memory mode, bit 3 chain-4,
// bit 2 odd/even disable), 0x3D4/0x3D5 CRTC (0x09 maximum scan line, bit 7
// scan doubling; 0x14 underline location, bit 6 double-word; 0x17 mode
// control, bit 6 byte mode), 0x3C7/0x3C8/0x3C9 DAC (read index, write index,
// data; three 6-bit values per entry, the index advancing after blue and
// wrapping from 255 to 0), 0x3DA input status 1 (bit 3 vertical retrace,
// 449 lines of 31.47 kHz: 70.09 Hz, retrace about 64 us).
//
// Stores into the window at 0xA000 go to every plane enabled by the map
// mask; with chain-4 set, address A goes to plane A & 3. Text memory at
// 0xB800 holds character and attribute cells. The monitor's picture is
// rendered from the registers: text modes, mode 0x13 (chain-4), unchained
// with every line doubled, unchained 320 x 400, or blank.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "hw/clock.h"

namespace hw {

struct TextFont;

// The window at segment 0xA000: 8- and 16-bit stores at a 16-bit offset
// (a 16-bit store at 0xFFFF wraps its high byte to offset 0). Inline below:
// the program's put_pixel is one port write and one of these.
inline void video_store8(uint16_t offset, uint8_t value);
inline void video_store16(uint16_t offset, uint16_t value);
// rep stosw: `count` 16-bit stores from `offset` on, each 2 further (and
// wrapping), exactly as that many video_store16 calls.
void video_fill16(uint16_t offset, uint16_t value, uint32_t count);

namespace vga {

inline constexpr Nanos kFrameNs = 14'268'000;     // 449 lines at 31.469 kHz
inline constexpr Nanos kRetraceNs = 64'000;       // vertical sync, about two lines
inline constexpr int kPlaneBytes = 65536;
inline constexpr int kTextCells = 16384;          // 32 KB at 0xB800
inline constexpr uint16_t kSequencerIndexPort = 0x3C4;
inline constexpr int kSeqRegs = 5;
inline constexpr uint8_t kSeqMapMask = 0x02;

// Called by power-on: mode 3 registers and palette, memory cleared, the
// frame event scheduled at every start of vertical retrace.
void reset(const TextFont* font);

// The port decoder asks these first: 0x3B0 .. 0x3DF.
constexpr bool claims(uint16_t port) { return port >= 0x3B0 && port <= 0x3DF; }
uint8_t read(uint16_t port);
void write(uint16_t port, uint8_t value);
// outw to an index port: index, then data at port + 1, decoded once (the
// program's put_pixel sets the map mask this way for every pixel).
void write_word(uint16_t port, uint16_t value);

bool in_vertical_retrace(Nanos t);

// What the monitor shows: palette indices and the DAC as 8-bit RGB. 320 x
// 400 for the graphics modes (200-line modes are doubled), 640 x 400 for
// the text modes (16-line cells for 25 rows, 8-line cells for 50), blank
// (all zero with a black palette) while the screen-off bit is set.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> index;                 // width x height
  std::array<uint8_t, 256 * 3> palette{};     // 8-bit r, g, b (v x 4 + v / 16)
  bool graphics = false;
};
// Called by the host for screenshots; reuses out.index's storage.
void render(Picture& out);

// The same picture as 0x00RRGGBB pixels, for a window: the graphics modes
// go from the planes through the palette in one pass.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width x height
};
// For a host that takes pixels; reuses out.pixels.
void render_xrgb(Frame& out);
// What may have changed the picture since the last call, so that a window
// renders and compares only what can differ from the picture it shows:
// stores to video memory between two plane offsets (the range may be a
// little wider than the stores: it is kept in blocks of 64 offsets), or
// anything else (registers, palette, text, mode), which reaches every line.
struct Changes {
  bool registers = false;
  uint16_t low = 0xFFFF, high = 0;  // plane offsets stored to; none while low > high
  bool any() const { return registers || low <= high; }
};
// The first call since power-on reports everything as changed.
Changes take_changes();
// The picture's lines [first, end).
struct Lines {
  int first = 0, end = 0;
};
// Brings `out`, the picture as it was when `changes` began, up to date by
// rendering again only the lines the stores can have reached (all of them
// after any other change or for a picture of another kind); returns those.
Lines render_changes(Picture& out, const Changes& changes);

// The BIOS's video service works on the adapter through these.
void set_mode(uint8_t mode);          // 3 or 0x13: registers, palette, memory
uint8_t mode();
void set_text_rows(int rows);         // 25 (8x16 font) or 50 (8x8 font)
int text_rows();
uint16_t& text_cell(int index);       // 0xB800:index*2, character | attribute << 8

// For tests.
uint8_t plane(int p, uint16_t offset);
uint8_t dac(int entry, int component);  // 6-bit value
uint8_t seq_reg(uint8_t index);
uint8_t crtc_reg(uint8_t index);

namespace detail {

inline constexpr int kStoreBlockShift = 6;
inline constexpr int kStoreBlock = 1 << kStoreBlockShift;

// How a store at the window reaches the planes (sequencer memory mode).
enum class StoreKind : uint8_t { planar, chain4, odd_even };

// The bytes of video memory and the sequencer. Not a char type: a store of
// a char may change any variable, so after every pixel the compiler would
// read the clock's countdown and the flags again; a store of these changes
// only these, and a caller's loop keeps the rest in registers.
enum class VideoByte : uint8_t {};
constexpr VideoByte video_byte(unsigned v) { return static_cast<VideoByte>(v); }
constexpr uint8_t value_of(VideoByte b) { return static_cast<uint8_t>(b); }

// Video memory and the sequencer, whose map mask the program sets before
// every pixel; kind and single_plane are kept in step with its registers
// by every write. Everything else of the adapter lives in vga.cpp. All
// zero until reset gives it the power-on state, so that its 300 KB take no
// room in the binary and no page of it is read in from there.
struct Memory {
  std::array<std::array<VideoByte, kPlaneBytes>, 4> planes{};
  std::array<uint16_t, kTextCells> text{};
  VideoByte seq_index{};
  std::array<VideoByte, kSeqRegs> seq{};
  StoreKind kind{};
  // Planar stores under a map mask of one plane (every pixel the program
  // plots) go straight to that plane: per mask value, the plane, or null.
  // A store through it can reach video bytes only, so the clock stays in
  // the caller's registers.
  std::array<VideoByte*, 16> plane_of_mask{};
  VideoByte* single_plane = nullptr;  // plane_of_mask[map mask]
  // Since take_changes: anything but video memory changed, and the blocks
  // of kStoreBlock plane offsets that stores went to. A store marks its
  // block with one byte and no comparison, so the pixel path carries no
  // bookkeeping from one store to the next; take_changes finds the range.
  bool changed = false;
  std::array<VideoByte, kPlaneBytes / kStoreBlock> stored{};
};
extern Memory memory;
// Stores are marked only once something takes the changes (a window): a
// headless run pays nothing for them.
extern bool marking_stores;

// A byte to the sequencer's data port at the current index.
void sequencer_data_write(uint8_t value);
// The stores of video_fill16 once nothing waits to run between them.
void fill16(uint16_t offset, uint16_t value, uint32_t count);

// outw to the sequencer: index, then data at 0x3C5. Inline for the map
// mask that put_pixel writes this way; the other registers go the long way.
inline void write_sequencer_word(uint16_t value) {
  Memory& m = memory;
  m.seq_index = video_byte(value & 0x07);
  auto data = static_cast<uint8_t>(value >> 8);
  if (m.seq_index != video_byte(kSeqMapMask)) [[unlikely]]
    return sequencer_data_write(data);
  m.seq[kSeqMapMask] = video_byte(data);
  m.single_plane = m.plane_of_mask[data & 0x0F];
}

// One byte: chain-4 sends address A to plane A & 3 at plane offset A & ~3
// (where double-word scan-out fetches it); odd/even sends even addresses to
// planes 0 and 2, odd ones to 1 and 3, at A & ~1; otherwise every plane of
// the map mask gets it. The map mask gates all three.
inline void note_store(Memory& m, uint16_t offset) {
  if (marking_stores) m.stored[offset >> kStoreBlockShift] = video_byte(1);
}

inline void store(uint16_t offset, uint8_t value) {
  Memory& m = memory;
  if (VideoByte* plane = m.single_plane) [[likely]] {
    plane[offset] = video_byte(value);
    note_store(m, offset);
    return;
  }
  unsigned planes = value_of(m.seq[kSeqMapMask]) & 0x0F;
  switch (m.kind) {
    case StoreKind::planar:
      break;
    case StoreKind::chain4:
      planes &= 1u << (offset & 3);
      offset &= 0xFFFC;
      break;
    case StoreKind::odd_even:
      planes &= (offset & 1) ? 0x0Au : 0x05u;
      offset &= 0xFFFE;
      break;
  }
  if (planes != 0) note_store(m, offset);
  for (; planes != 0; planes &= planes - 1) m.planes[std::countr_zero(planes)][offset] = video_byte(value);
}

}  // namespace detail
}  // namespace vga

// A store is an instruction of the program: a point for interrupts, but the
// memory cycle costs no modelled time.
inline void video_store8(uint16_t offset, uint8_t value) {
  clock::free_access();
  vga::detail::store(offset, value);
}

inline void video_store16(uint16_t offset, uint16_t value) {
  clock::free_access();
  vga::detail::store(offset, static_cast<uint8_t>(value));
  vga::detail::store(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace hw
