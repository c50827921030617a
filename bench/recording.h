// The program's recording as start-up leaves it, for the benchmarks that
// measure it or measure against it.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "hw/machine.h"
#include "sb/capture.h"
#include "sb/dsp.h"

namespace bench {

inline constexpr uint16_t kSpectrumBlock = 1088;  // the spectrum views' block

// Powers on the machine `config` describes, finds the card as sb_init
// does and starts recording blocks of kSpectrumBlock bytes; `handler` gets
// each block (null: nothing is drawn). False when the card did not start.
inline bool start_recording(const hw::MachineConfig& config, bool stereo, korval::Handler handler) {
  hw::power_on(config);
  korval::settings_defaults();
  korval::settings.stereo = stereo ? 1 : 0;
  korval::settings.sb_port = config.card.port;
  korval::settings.sb_irq = static_cast<int16_t>(config.card.irq);
  korval::settings.sb_dma = static_cast<int16_t>(config.card.dma);
  korval::current_buffer = 0;
  korval::capture_buffers[0] = korval::capture_buffers[1] = {};
  if (korval::sb_init(0, 0, 0) != korval::SB_OK) return false;
  for (auto& b : korval::capture_buffers) b.size = kSpectrumBlock;
  korval::set_block_handler(handler);
  korval::capture_stop = 0;
  korval::transfer_mode = korval::TRANSFER_RECORD;
  return korval::start_transfer(korval::transfer_mode) == 0;
}

}  // namespace bench
