// The exit codes of korval, in one place: the program's own, which the
// program defines, and the host's, with what each means for --help.
//
// A run ended by a signal ends by that signal once its files are finished,
// so that the shell shows 128 plus its number, as for any process.
#pragma once

#include "control/startup.h"

namespace host {

inline constexpr int kExitProgramEnded = 0;
inline constexpr int kExitNoCard = korval::kExitCardFailed;
inline constexpr int kExitBreak = korval::kExitBreak;
inline constexpr int kExitBadInput = 2;     // a bad option or audio file; a picture or video not written
inline constexpr int kExitWindowLost = 3;   // the window or the display went away
inline constexpr int kExitRunFor = 124;     // --run-for, or a key wait with no key to come, ended the run

struct ExitCode {
  int code;
  const char* meaning;
};
inline constexpr ExitCode kExitCodes[] = {
    {kExitProgramEnded, "the program ended"},
    {kExitNoCard, "no sound card"},
    {kExitBreak, "Ctrl-Break"},
    {kExitBadInput, "a bad option or audio file, or a picture or video that cannot be written"},
    {kExitWindowLost, "the window or the display was lost"},
    {kExitRunFor, "--run-for ended the run, or a key wait with no key to come"},
};

}  // namespace host
