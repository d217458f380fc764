// The run driver: the dialogue (or the command line), the files, the model
// routine, the restart deck and the exit status.
#pragma once

#include <cstdio>
#include "run/run.h"

namespace rivnet {

// Runs one whole run with the given options; returns the exit status.
// `in`/`out` are the keyboard and the screen, `err` receives the stop
// message (tests pass their own).
int RIVNET4(Options opt, std::FILE* in = stdin, std::FILE* out = stdout,
            std::FILE* err = stderr);

// Command-line entry: parses argv, then RIVNET4.
int rivnet_main(int argc, char** argv);

}  // namespace rivnet
