// Tidal constituents: the standard speeds of the common ones.
#pragma once

#include <string>

namespace rivnet {

// Speed of the constituent `name` in degrees per hour (M2, S2, N2, K2, K1,
// O1, P1, Q1, M4, MS4, MN4, M6, ...; case as usually written, upper case
// accepted; lambda2 also as LAM2); 0 when the name is not one the program
// knows.
double constituent_speed(const std::string& name);

}  // namespace rivnet
