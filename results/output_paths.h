// Every file a run reads or writes, checked together before the run opens
// any of them: no output may be the deck, another output, a fixed file of
// the run or an input (the same file by device and inode, or by its full
// name when it does not exist yet); an output that stands where a device,
// a FIFO or a folder is, or in a folder that does not exist, is refused;
// and the temporaries that a killed run left beside the outputs are
// removed. A refusal stops the run (RunStop) before it has touched a file
// of an earlier run.
#pragma once

#include <string>

#include "engine/run.h"

namespace rivnet {

// `input` is the deck as opened; `listing` and `dump` the names derived
// from it. Stops with Exit::Usage for two roles on one file, Exit::FileError
// for an output that cannot be made, Exit::InputError for a coordinates
// file that cannot be read. A run refused here writes no file at all (its
// --report page is dropped).
void check_run_files(Run& r, const std::string& input, const std::string& listing, const std::string& dump);

// The coordinates file as a file: a regular file, readable, not too large
// (stops with Exit::InputError and its cause otherwise).
void check_coordinates_file(const std::string& path);

}  // namespace rivnet
