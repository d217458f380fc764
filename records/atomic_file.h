// Files replaced whole: the new text goes to a temporary file beside the
// file it replaces (a new file of an unpredictable name, created
// exclusively, so that no existing file or symbolic link is ever written
// through) and is renamed over it only when complete. A reader never sees a
// half-written file, and a failure leaves the earlier file as it was.
//
// A temporary is named "NAME.XXXXXXXX.tmp" (eight letters or digits) and
// its writer holds an advisory lock (flock) on it while it writes: a run
// that is killed leaves it behind, unlocked, and the next run that writes
// NAME removes it (remove_stale_temporaries). Nothing is ever renamed over
// a file that is not a regular file (a device, a FIFO, a folder): a
// symbolic link in NAME's place is replaced itself, never followed.
#pragma once

#include <cstdio>
#include <string>

namespace rivnet {

// Creates the temporary file beside `name`, open for writing and reading,
// after removing the temporaries of `name` that a killed writer left
// (remove_stale_temporaries). Sets `path`; on failure returns nullptr with `why` set ("no temporary file
// can be made in the folder D: reason").
std::FILE* create_temporary(const std::string& name, std::string& path, std::string& why);

// A fresh temporary name beside `name`: "NAME.XXXXXXXX.tmp".
std::string temporary_name(const std::string& name);

// Whether `file` is a temporary of `name` by its form (not by its folder).
bool is_temporary_of(const std::string& name, const std::string& file);

// Renames the complete temporary `tmp` over `path`: "" or why not (the
// temporary is then removed). Refuses a `path` that is not a regular file
// or a symbolic link.
std::string rename_into_place(const std::string& tmp, const std::string& path);

// Removes the temporaries of `path` that no writer holds any longer (a
// killed run's); returns how many it removed.
int remove_stale_temporaries(const std::string& path);

// "" when `path` is missing, a regular file or a symbolic link (replaced
// itself); else what it is ("a folder", "a FIFO", "a device", "a socket").
std::string not_a_regular_file(const std::string& path);

// Writes `text` as the whole of `path`: "" or why it could not (the
// earlier file, if any, is then untouched and no temporary is left).
std::string replace_file(const std::string& path, const std::string& text);

// Whether `path` could be replaced now ("" or why not): a file of that name
// that is a folder, or a folder where no file can be made.
std::string check_replaceable(const std::string& path);

}  // namespace rivnet
