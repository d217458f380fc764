// Simulation::balance(): the continuity account of the simulation's state.
#include "include/rivnet/simulation.h"
#include "results/balance.h"

namespace rivnet {

Balance Simulation::balance() const { return balance_of(state()); }

}  // namespace rivnet
