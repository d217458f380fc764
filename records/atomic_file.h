// Files replaced whole: the new text goes to a temporary file beside the
// file it replaces (a new file of an unpredictable name, created
// exclusively, so that no existing file or symbolic link is ever written
// through) and is renamed over it only when complete. A reader never sees a
// half-written file, and a failure leaves the earlier file as it was.
#pragma once

#include <cstdio>
#include <string>

namespace rivnet {

// Creates the temporary file beside `name`, open for writing and reading.
// Sets `path`; on failure returns nullptr with `why` set ("no temporary file
// can be made in the folder D: reason").
std::FILE* create_temporary(const std::string& name, std::string& path, std::string& why);

// Writes `text` as the whole of `path`: "" or why it could not (the
// earlier file, if any, is then untouched and no temporary is left).
std::string replace_file(const std::string& path, const std::string& text);

// Whether `path` could be replaced now ("" or why not): a file of that name
// that is a folder, or a folder where no file can be made.
std::string check_replaceable(const std::string& path);

}  // namespace rivnet
