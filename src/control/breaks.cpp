#include "control/breaks.h"

#include "background/background.h"
#include "common/cp437.h"
#include "control/startup.h"
#include "gfx/screen.h"
#include "hw/cpu.h"
#include "hw/dos.h"
#include "hw/ports.h"
#include "program/console.h"
#include "program/state.h"
#include "sb/capture.h"
#include "sb/irq.h"
#include "sb/timer.h"

namespace korval {
namespace {

// DOS's answer codes for a critical error: 3 makes the failing call return
// an error to the program, neither repeated (1) nor ending it (2) with the
// timer and our handlers still installed.
constexpr uint8_t kCriticalFail = 3;

void print_break_notice() {
  static constexpr auto kLast = cp437::text("        geworden sein könnte.\n");
  char stars[80];
  for (int i = 0; i < 79; ++i) stars[i] = '*';
  stars[79] = 0;
  out_printf("%s\n\n", stars);
  out_printf("%s\n%s\n\n\n", banner_line[0], banner_line[1]);
  out_printf("KORVAL: Abbruch durch Strg-Untbr.\n");
  out_printf("        Bitte starten Sie neu,\n");
  out_printf("        da das System durch diesen Notabbruch instabil\n");
  out_printf("%s\n", kLast.c_str());
}

}  // namespace

// Entered from inside a DOS call: it must not call DOS itself.
void critical_error_handler() {
  ++hardware_errors;
  hw::cpu::set_al(kCriticalFail);
}

// Entered from the BIOS keyboard interrupt with interrupts disabled.
void break_handler() {
  set_block_handler(nullptr);
  capture_stop = 1;
  set_text_mode();
  timer_remove();
  capture_shutdown();
  free_background();
  set_text_mode();
  print_break_notice();
  restore_break_vectors();
  // The keyboard interrupt never returns to the BIOS, which would send its
  // end-of-interrupt: without it the interrupt controller keeps line 1 and
  // every line of lower priority shut for whoever runs next.
  hw::outb(kMasterPic, kEndOfInterrupt);
  hw::dos_exit(kExitBreak);
}

}  // namespace korval
