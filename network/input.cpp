// The input half of the model routine, in deck order.
#include "network/input.h"

#include "boundary/boundary.h"
#include "engine/messages.h"

namespace rivnet {

void read_deck(Run& r) {
    read_run_control(r);
    read_network(r);
    read_flows(r);
    GETMES(r, 12);
    SEAWRD(r);
    GETMES(r, 13);
    r.s.WFLAG = 0;   // the first call of WIND reads the wind group
    WIND(r);
    GETMES(r, 14);
}

}  // namespace rivnet
