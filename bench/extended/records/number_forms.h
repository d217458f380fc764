// The reference build of bench/bits.sh: every formula that has a fast form
// takes its extended form instead. Found before records/number_forms.h by
// the include path of the target state_trace_extended (bench/CMakeLists.txt).
#pragma once

namespace rivnet {

inline constexpr bool FAST_FORMS = false;

}  // namespace rivnet
