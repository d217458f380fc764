// The system's own line before a stop: written to the listing through its
// layout, and the same words on standard error.
#pragma once

#include <string>

#include "run/run.h"

namespace rivnet {

// The words of the records written for a stop line: each record without its
// leading blanks, records of a carriage-control character alone (or empty)
// left out, the rest joined by "; ".
inline std::string stop_line_words(const std::string& records) {
    std::string words;
    std::size_t pos = 0;
    while (pos < records.size()) {
        std::size_t end = records.find('\n', pos);
        if (end == std::string::npos) end = records.size();
        std::size_t first = records.find_first_not_of(' ', pos);
        if (first != std::string::npos && first < end && end - pos > 1) {
            if (!words.empty()) words += "; ";
            words.append(records, first, end - first);
        }
        pos = end + 1;
    }
    return words;
}

// Writes the line of `layout` to the listing, its items given by
// `fill(Writer&)`, then stops the run with `code`; standard error gets
// `where` (for example "DECK.DAT, line 12: ") followed by the line's words.
template <class Fill>
[[noreturn]] void stop_with_line_of(Run& r, Exit code, const std::string& where, const Layout& layout,
                                    Fill fill) {
    std::string written;
    {
        RecordCopy copy(r.io, U_LISTING, &written);
        Writer w = r.io.write(U_LISTING, layout);
        fill(w);
        w.done();
    }
    stop_run(code, where + stop_line_words(written), false);
}

// The same with the items listed.
template <class... Items>
[[noreturn]] void stop_with_line(Run& r, Exit code, const std::string& where, const Layout& layout,
                                 const Items&... items) {
    stop_with_line_of(r, code, where, layout, [&](Writer& w) { ((void)(w << items), ...); });
}

}  // namespace rivnet
