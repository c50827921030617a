// The host files a run reads, for the outputs that must not overwrite them.
//
// The sources of the card's inputs (--audio, --line, --cd, --mic: a file
// or FIFO; the sound files named as plain words), and the program's data: every file a program word (INI=FILE,
// F=PICTURE.GIF ...) or a line of its INI file names, and the INI file
// itself (KORVAL.INI unless INI= names another), each as the program finds
// it: in the current folder, then along the append folders.
#pragma once

#include <string>

#include "host/options.h"

namespace host {

// The input that `output` is (the same device and inode, through any
// link), or empty when it is none of them or does not exist yet.
std::string input_that_is(const std::string& output, const Options& options);

}  // namespace host
