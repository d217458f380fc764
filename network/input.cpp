// The network half of the deck, in deck order.
#include "network/input.h"

namespace rivnet {

void read_deck(Run& r) {
    read_run_control(r);
    read_network(r);
    read_flows(r);
}

}  // namespace rivnet
