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
