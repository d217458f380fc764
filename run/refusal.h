// Refusing the input: the one family of helpers that every reader of the
// deck and of the restart input uses. A refusal writes the system's own line
// on the listing and stops the run (status 2); standard error gets the same
// words after the place of the card at fault.
#pragma once

#include <initializer_list>
#include <string>

#include "run/run.h"
#include "run/stop_line.h"

namespace rivnet {

// The place a refusal names: "FILE, line N: " for record `line` of `unit`,
// "FILE: " for line 0 (the input as a whole), "" when the unit is not
// connected to a file (a state made by hand).
std::string input_place(const Run& r, int unit, int line);

// Writes `layout` with `values` on the listing and stops the run; standard
// error gets the place of record `line` of `unit`, `prefix`, and the line's
// words. Refusals with items other than integers call stop_with_line with
// input_place() themselves.
[[noreturn]] void refuse(Run& r, int unit, int line, const Layout& layout,
                         std::initializer_list<int> values = {}, const std::string& prefix = "");

// The same, naming the last record read on `unit`.
[[noreturn]] inline void refuse_here(Run& r, int unit, const Layout& layout,
                                     std::initializer_list<int> values = {},
                                     const std::string& prefix = "") {
    refuse(r, unit, r.io.line(unit), layout, values, prefix);
}

// A warning or a note of the run: kept in r.warnings and written, with a
// line end, to r.opt.warnings.
void warn(Run& r, const std::string& text);

// Reads one free-text card of the deck (a header or title card) through
// `layout`, whose items are character fields of `width` columns making up
// 80 columns, and drops it.
void read_text_card(Run& r, const Layout& layout, int width);

}  // namespace rivnet
