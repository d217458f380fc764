// Which form of the formulas that have two the program takes.
//
// The fast forms (double precision with a rounding check) give the same
// reals as the extended forms, and the program takes them. The whole-run
// proof of that (bench/bits.sh) builds the program a second time with
// bench/extended/records/number_forms.h found first on the include path,
// which takes the extended form everywhere.
#pragma once

namespace rivnet {

inline constexpr bool FAST_FORMS = true;

}  // namespace rivnet
