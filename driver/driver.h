// The run driver: the dialogue (or the command line), the files, the model
// routine, the restart deck and the exit status.
#pragma once

#include <cstdio>
#include "frontend/options.h"

namespace rivnet {

// Runs one whole run with the given options (the run's and the outputs the
// front end attaches); returns the exit status.
// `in`/`out` are the keyboard and the screen, `err` receives the stop
// message (tests pass their own).
int RIVNET4(FrontOptions opt, std::FILE* in = stdin, std::FILE* out = stdout,
            std::FILE* err = stderr);

// Command-line entry: parses argv, then RIVNET4.
int rivnet_main(int argc, char** argv);

}  // namespace rivnet
