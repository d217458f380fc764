// Every file a run reads or writes, checked together before the run opens
// any of them: no output may be the deck, another output, a fixed file of
// the run or an input (the same file by device and inode, or by its full
// name when it does not exist yet); an output that stands where a device,
// a FIFO or a folder is, or in a folder that does not exist, is refused;
// and the temporaries that a killed run left beside the outputs are
// removed. A refusal stops the run (RunStop) before it has touched a file
// of an earlier run.
#pragma once

#include <functional>
#include <string>

#include "run/run.h"

namespace rivnet {

// `input` is the deck as opened; `listing` and `dump` the names derived
// from it. Stops with Exit::Usage for two roles on one file, Exit::FileError
// for an output that cannot be made, Exit::InputError for a coordinates
// file that cannot be read. A run refused here writes no file at all (its
// --report page is dropped).
// `check_front_end` (when set) is the front end's own check of the files it
// reads (the coordinates file: results/layout.h), made after the clashes.
void check_run_files(Run& r, const std::string& input, const std::string& listing, const std::string& dump,
                     const std::function<void(const Run&)>& check_front_end = {});

}  // namespace rivnet
