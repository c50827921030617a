// The tour: what the front end does when there is no display for the window.
//
// It runs the machine headless on the same input, presses the view keys
// itself and writes a screenshot of each view into a new folder, so that a
// user on a machine without a desktop still sees what KORVAL draws.
#pragma once

#include <string>

#include "host/options.h"

namespace host {

// Called by main when the window cannot open: turns `options` into the
// tour's (headless, timed view keys and screenshots, a time limit) and
// returns the folder the screenshots go to; empty (with `error` set) when
// no folder can be made.
std::string plan_tour(Options& options, std::string& error);

// Called by main after the run: a tour that ended before its first picture
// (a song shorter than the tour's start) leaves no empty folder behind.
void finish_tour(const std::string& folder);

}  // namespace host
