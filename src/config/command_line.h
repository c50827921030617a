// The command line and its usage text.
//
// Called by start-up twice: before the INI file is read, so that "INI=%s"
// can choose it, and after it, so that every option beats the INI file.
#pragma once

#include <cstdint>

namespace korval {

// `args` are the `count` arguments after the program name; each is turned
// to upper case in place. Arguments that fit no pattern are ignored.
void parse_command_line(int16_t count, char** args);

// The usage text on standard output, then a key wait.
void print_usage();

}  // namespace korval
