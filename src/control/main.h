// The program's entry: start-up, the main loop and shutdown.
#pragma once

namespace korval {

// Called by the machine with the DOS command line; returns the exit code
// (0 normal end, 1 card initialisation failed; 254 comes from Ctrl-Break).
int main(int argc, char** argv);

}  // namespace korval
