// The continuity balance: volumes into, out of and held by the network,
// accumulated in double precision in the run's state (State::balance) from
// the flows each step used to change the heads.
//
// The cycle loop calls balance_start on the first cycle of a run, before its
// step, and balance_after_step after every step that completed. At the end of
// RUNKUT, FLOW holds the flows of its second stage, the ones that set the end
// heads, and QINOUT the junction flows of the cycle: the account reads those,
// so it needs nothing from inside the step and changes none of its results.
#pragma once

#include <string>

#include "include/rivnet/balance.h"
#include "network/state.h"

namespace rivnet {

void balance_start(State& s);
void balance_after_step(State& s);

// The balance so far (up to the last accounted cycle).
Balance balance_of(const State& s);

// NAME.BAL for a listing NAME.OUT (any other name gets ".BAL" added).
std::string balance_file_name(const std::string& listing);

// Writes the balance as a text file, replacing `path` only when complete.
// `status` is "completed" or "stopped at cycle n: message". Returns false
// (and leaves any earlier file) when it cannot be written.
bool write_balance_file(const std::string& path, const Balance& b, const State& s,
                        const std::string& deck, const std::string& status);

}  // namespace rivnet
