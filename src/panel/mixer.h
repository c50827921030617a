// The panel's copy of the card's mixer, read from the card when the panel
// opens and written back after every key it handles.
//
// Two register maps, chosen by is_sb16: the Sound Blaster 16's (levels in
// the top bits of left/right pairs 0x30..0x47, gains, source switches) and
// the Sound Blaster Pro's (two 3-bit fields per volume register). Nothing
// of it is kept in the settings: the card keeps what was written.
#pragma once

#include <cstdint>

namespace korval {

// The slots in the order the panel shows them; each is named after its
// symbol file.
enum MixerSlot : int16_t {
  SLOT_VOL = 0,
  SLOT_LINE = 1,
  SLOT_CD = 2,
  SLOT_VOICE = 3,
  SLOT_FM = 4,
  SLOT_MIC = 5,
  SLOT_BASS = 6,
  SLOT_HIGH = 7,
  SLOT_GAININ = 8,
  SLOT_GAINOUT = 9,
};
inline constexpr int16_t kMixerSlots = 10;

struct MixerState {
  // Slots 0..7 a level 0..15, slots 8 and 9 a gain factor 1, 2 or 4.
  uint8_t mixer_level[kMixerSlots];
  // Source to the output (SB16 only).
  uint8_t out_mic;
  uint8_t out_cd;
  uint8_t out_line;
  // Source to the recording input (SB16 only).
  uint8_t in_mic;
  uint8_t in_cd;
  uint8_t in_line;
  uint8_t in_midi;
};

// Levels 12, gains 1, switches 0 until the first mixer_load.
extern MixerState mixer_state;

// The register number to sb_port + 4, then the value to / from + 5.
void mixer_write(uint8_t reg, uint8_t value);
uint8_t mixer_read(uint8_t reg);
// Called when the panel opens: mixer_state from the card, without pausing.
void mixer_load();
// Called after every key the panel handles: all of mixer_state to the card,
// with recording paused.
void mixer_apply();

}  // namespace korval
