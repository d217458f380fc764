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
#include <utility>
#include <vector>

#include "run/run.h"

namespace rivnet {

// One file of a run: its name, its role in messages ("the listing", "the
// --netcdf file") and whether the run writes it.
struct RunFile {
    std::string path;
    std::string role;
    bool output = false;
    // A front end's output: how a refusal names it ("the NetCDF file"), and
    // whether its folder is one the front end makes when the run starts
    // (then it is checked only when that folder is there already).
    std::string noun;
    bool folder_made_later = false;
};

// What a front end adds to a run's files (its data outputs and report page,
// the files they read): the folders it makes when the run starts, each
// with its role ("the --csv folder"), which must be folders or names where
// one can be made; the files it reads (before the message file) and writes;
// its own check of what it reads, made after the clashes; and what it does
// when the run is refused here (a run refused for its files writes no
// file at all, so the front end drops its report page).
struct FrontEndFiles {
    std::vector<std::pair<std::string, std::string>> folders;   // folder, role
    std::vector<RunFile> inputs, outputs;
    std::function<void()> check;
    std::function<void()> refused;
};

// `input` is the deck as opened; `listing` and `dump` the names derived
// from it. Stops with Exit::Usage for two roles on one file, Exit::FileError
// for an output that cannot be made, Exit::InputError for a coordinates
// file that cannot be read.
void check_run_files(Run& r, const std::string& input, const std::string& listing, const std::string& dump,
                     const FrontEndFiles& front_end = {});

}  // namespace rivnet
