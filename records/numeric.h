// Number rules of the model.
//
// Every stored value (a table item, or a named local such as a running sum)
// is a 32-bit `real`. Within one expression the intermediates are carried
// in `ext`, the x87 extended type of this platform, and the result is
// rounded to `real` when it is stored. Write every formula so that each
// binary operation has at least one `ext` operand: widen the first operand
// of every product, quotient and sum with `wide()`, and store the result
// with `store()`. Literal constants are 32-bit values (`6.2832f`) that
// widen inside the expression.
#pragma once

#include <cmath>
#include <cstdint>

// FAST_FORMS: whether the formulas with a fast form take it.
#include "records/number_forms.h"

namespace rivnet {

using real = float;        // a stored value
using ext = long double;   // an intermediate within one expression

constexpr ext wide(real v) { return static_cast<ext>(v); }
constexpr ext wide(int v) { return static_cast<ext>(v); }
constexpr real store(ext v) { return static_cast<real>(v); }

// Conversion of a real to an integer truncates toward zero.
inline int trunc_int(ext v) { return static_cast<int>(v); }

}  // namespace rivnet
