// Helpers shared by the readers of the input deck: the header cards, the
// one-line refusal of a bad value, the guard on cycle counts, and the
// multiple-of test of the control values.
#pragma once

#include <initializer_list>
#include <string>

#include "engine/run.h"
#include "records/layout.h"

namespace rivnet::deckcheck {

// Reads a header card of the deck (unit 5, "(A80)"): free text introducing
// a card group, read whole and not used.
void read_header(Run& r);

// Largest cycle number the input accepts for any derived schedule value;
// the sums formed later (restart cycle plus cycles, summary start plus span)
// stay inside 32-bit integers.
inline constexpr int CYCLE_LIMIT = 1000000000;

// Writes the refusal line to the listing and stops the run; stderr gets
// "<file>, line <n>: <line>" for record `line` of `unit`.
[[noreturn]] void refuse(Run& r, int unit, int line, const Layout& layout,
                         std::initializer_list<int> values = {});

// The same, naming the last record read on `unit`.
[[noreturn]] inline void refuse_here(Run& r, int unit, const Layout& layout,
                                     std::initializer_list<int> values = {}) {
    refuse(r, unit, r.io.line(unit), layout, values);
}

// Truncates a cycle count toward zero; refuses it (with `layout`, naming the
// last record of `unit`) when it is not a number or lies beyond CYCLE_LIMIT.
int cycle_count(Run& r, int unit, ext v, const Layout& layout);

// The multiple-of test of the control values: the quotient a / b as a real,
// stored, compared with its own truncation.
bool is_multiple(int a, int b);

}  // namespace rivnet::deckcheck
