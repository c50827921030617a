// The terminal the front end was started from: keys typed into it while
// headless, and Ctrl+C (SIGINT) as Ctrl-Break.
#pragma once

#include <string_view>
#include <vector>

#include "host/keys.h"

namespace host::terminal {

// Called by main: SIGINT asks for Ctrl-Break (a second one before the
// first was taken ends the process); every other signal that ends the
// process (SIGTERM, SIGHUP, SIGQUIT, SIGPIPE ...) restores the terminal
// before it ends it.
void catch_signals();
// A Ctrl-Break was asked for since the last call.
bool take_break();

// Called once the run has files to finish: from then on the first of those
// other signals (SIGABRT apart: a fault of the process) only asks for the
// end, which `end_signal` tells, so that the run ends in order and its
// files are finished; a second one ends the process at once.
void finish_on_signals();
// The signal that asked for the end, or 0.
int end_signal();
// After the run asked to end by `sig`: the terminal restored, the process
// ends by that signal, as it would have at once.
void end_by(int sig);

// Called by main when headless: puts standard input, if it is a terminal,
// into raw mode (no echo, no line editing; signals kept) until `restore`
// or the process's exit. False when standard input is no terminal.
bool start_keys();
void restore();
// Keys typed into standard input reach the program (start_keys took it).
bool typing();

// Called from the frame hook: the keys typed since the last call.
void poll(std::vector<Key>& keys);

// Bytes a terminal sends for keys (VT100/xterm and Linux console escape
// sequences) as BIOS keys; ESC followed by a digit is Alt+digit.
void decode(std::string_view bytes, std::vector<Key>& keys);

}  // namespace host::terminal
