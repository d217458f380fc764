// The files of one run as the front ends open them: the input data set, the
// listing and dump names derived from it, the message file, and the report
// of a stop. Shared by the API and the program's dialogue.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "api/run_paths.h"
#include "run/run.h"

namespace rivnet {

struct OutputNames {
    std::string listing, dump;
};

std::string trim_right(std::string_view s);

// The listing and dump names of an input data set name: the part before the
// first "." followed by ".OUT" and ".DMP". A name without a "." gets the
// extension after its last non-blank character. Leading blanks are kept.
OutputNames derive_names(std::string_view name);

// An input name as the run uses it: relative names are taken in the run's
// input folder (Options::input_dir; the working folder when it is empty).
std::string in_input_dir(const Run& r, const std::string& name);
// An output name beside the input, or in the run's output folder.
std::string beside_input(const Run& r, const std::string& name);


// Stops the run when a signal asked it to stop before its first cycle.
void stop_if_signalled(Run& r);

// Opens unit 5 on the input data set: a regular file as it stands, a
// stream read to its end into memory first. False when `path` names
// nothing readable; a stream that cannot be read stops the run.
bool open_deck(Run& r, const std::string& path);

// Stops the run when a derived output name would replace the input itself.
void refuse_overwriting_input(const std::string& input, const std::string& output);

// Opens an output unit or stops the run with Exit::FileError.
void open_output(Run& r, int unit, const std::string& name, const char* what, bool atomic = false);

// Opens the deck named in r.opt.deck on unit 5 and the scratch file; returns
// the listing and dump names (beside the deck, or in `out_dir` when given,
// else in r.opt.out_dir; a stream's in the working folder).
// `front_end` is what the front end's outputs add to the files checked
// (api/run_paths.h).
OutputNames open_batch_deck(Run& r, const std::string& out_dir = {}, const FrontEndFiles& front_end = {});

// The message file: the one given, else the input folder's, else the copy
// installed with the program; "" when there is none (the built-in texts).
std::string find_message_file(const Run& r);

// Looks the message file up for the run; when there is none, says once on
// `err` that the built-in texts are used.
void use_message_file(Run& r, std::FILE* err);

// Creates a folder named by an option when it is missing, or stops the run.
void make_folder(const std::string& dir, const char* what);

// Writes a stop message as the last line(s) of the listing.
void write_on_listing(Run& r, const std::string& message);

// Closes the screen's open line (the prompt's), so that what follows starts
// on a line of its own; the quiet form never throws.
void end_screen_line(Run& r);
void end_screen_line_quietly(Run& r);

// Writes `message` and a line end on `err`.
void report(std::FILE* err, const std::string& message);

}  // namespace rivnet
