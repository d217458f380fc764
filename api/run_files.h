// The files of one run as the front ends open them: the input data set, the
// listing and dump names derived from it, the message file, and the report
// of a stop. Shared by the API and the program's dialogue.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/run.h"

namespace rivnet {

struct OutputNames {
    std::string listing, dump;
};

std::string trim_right(std::string_view s);

// The listing and dump names of an input data set name: the part before the
// first "." followed by ".OUT" and ".DMP". A name without a "." gets the
// extension after its last non-blank character. Leading blanks are kept.
OutputNames derive_names(std::string_view name);

// A name as the run uses it: relative names are taken in the run's
// working directory.
std::string in_work_dir(const Run& r, const std::string& name);

bool is_openable_file(const std::string& path);

// Stops the run when a derived output name would replace the input itself.
void refuse_overwriting_input(const std::string& input, const std::string& output);

// Opens an output unit or stops the run with Exit::FileError.
void open_output(Run& r, int unit, const std::string& name, const char* what, bool atomic = false);

// Opens the deck named in r.opt.deck on unit 5 and the scratch file; returns
// the listing and dump names (beside the deck, or in `out_dir` when given).
OutputNames open_batch_deck(Run& r, const std::string& out_dir = {});

// The message file: the one given, else the working directory's, else the
// copy installed with the program; "" when there is none.
std::string find_message_file(const Run& r);

// Writes a stop message as the last line(s) of the listing.
void write_on_listing(Run& r, const std::string& message);

// Closes the screen's open line (the prompt's), so that what follows starts
// on a line of its own; the quiet form never throws.
void end_screen_line(Run& r);
void end_screen_line_quietly(Run& r);

// Writes `message` and a line end on `err`.
void report(std::FILE* err, const std::string& message);

}  // namespace rivnet
