// The continuity account: volumes into, out of and held by the network,
// accumulated in double precision in the run's state (State::balance) from
// the flows each step used to change the heads.
//
// The cycle loop calls balance_start on the first cycle of a run, before its
// step, and balance_after_step after every step that completed. At the end of
// RUNKUT, FLOW holds the flows of its second stage, the ones that set the end
// heads, and QINOUT the junction flows of the cycle: the account reads those,
// so it needs nothing from inside the step and changes none of its results.
// The balance drawn from it is balance/balance.h's.
#pragma once

#include "state/state.h"

namespace rivnet {

void balance_start(State& s);
void balance_after_step(State& s);

}  // namespace rivnet
