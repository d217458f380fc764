// The columns of one real field of the restart deck when the value does not
// fit the field's usual Fw.d: the same value in another form that the card
// reader (Fw.0: sign, digits, optional point, optional exponent) reads back
// from those w columns.
//
// The forms tried are Fw.k with fewer decimals, the whole number without
// its point (1000000000 in ten columns) and the exponent form with as many
// significant digits as fit (1.234568E9, 1.5E-7); the form whose value read
// back is closest to the 32-bit value wins, the first of them on a tie.
#pragma once

#include <string>

namespace rivnet {

struct FieldForm {
    std::string text;     // exactly w columns
    bool exact = true;    // the reader gets the 32-bit value back
};

// `v` is finite and does not fit Fw.d; w at most 32.
FieldForm other_field_form(float v, int w, int d);

// The value the card reader gets from `text` (Fw.0).
float read_back(const std::string& text);

}  // namespace rivnet
