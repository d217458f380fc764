// Lines typed on the keyboard during the dialogue. The keyboard may be a
// pipe or a file: a line that never ends, or bytes that no one types (NUL,
// control characters) in a name, end the dialogue instead of feeding it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace rivnet {

inline constexpr std::size_t TYPED_LINE_LIMIT = 65536;   // bytes of one typed line

struct TypedLine {
    enum Kind { Line, Ended, Refused } kind = Ended;
    std::string text;   // the line without its line end (Line)
    std::string why;    // what is wrong with it (Refused)
};

// Reads one line from `in`: up to its line feed (a carriage return before it
// is dropped) or the end of the input. The first `checked` characters (the
// name) may hold no NUL or other control byte; a line of more than
// TYPED_LINE_LIMIT bytes is refused. Ended when the input ends before any
// byte, or when a read fails (a signal during the wait).
TypedLine read_typed_line(std::FILE* in, std::size_t checked);

}  // namespace rivnet
