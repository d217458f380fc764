// Reading the network half of the input deck: run control, junction and
// channel cards, flows.
#pragma once

#include "run/run.h"

namespace rivnet {

void read_run_control(Run& r);   // titles, control, output and summary cards, restart records, reports
void read_network(Run& r);       // junction and channel cards
void read_flows(Run& r);         // constant and variable flows
// The network half of the deck, in deck order: run control, network, flows.
// The model routine reads the seaward boundary and wind groups after it.
void read_deck(Run& r);

}  // namespace rivnet
