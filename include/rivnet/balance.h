// The continuity balance of a run: where the water went.
//
// Storage is the water held by the junctions that are solved by continuity
// (junctions NSEA + 1 .. NJ): in this link-node model the channels convey
// flow but hold none, and each such junction holds its volume at set-up plus
// its surface area times the rise of its head since. The seaward-boundary
// junctions lie outside: their heads are imposed, and what their channels
// carry into the network is the exchange through that boundary.
//
// Every volume is in m3, accumulated in double precision from the 32-bit
// flows each step used to change the heads. Signs: inflows and exchanges are
// positive into the network; withdrawals are given as positive volumes out.
#pragma once

#include <vector>

namespace rivnet {

struct Balance {
    bool started = false;          // false: the run stopped before its first cycle
    int first_cycle = 0;           // first cycle accounted
    int last_cycle = 0;            // last cycle completed and accounted
    double seconds = 0;            // time covered, s (cycles x DELT)

    double initial_storage = 0;
    double final_storage = 0;
    double constant_inflow = 0;    // constant flows into the network
    double constant_withdrawal = 0;
    double variable_inflow = 0;    // variable flows into the network
    double variable_withdrawal = 0;

    struct Boundary {
        int junction = 0;          // seaward-boundary junction (1 .. NSEA)
        double inflow = 0;         // net volume into the network through it
    };
    std::vector<Boundary> boundaries;

    // Channel ends whose junction's card does not list the channel (or
    // lists it twice): the step leaves the channel's flow there out of the
    // junction's balance (or counts it twice), so that water leaves or
    // enters the network at that end.
    struct ListEnd {
        int channel = 0;
        int junction = 0;
        double inflow = 0;         // net volume into the network at that end
    };
    std::vector<ListEnd> list_ends;

    double volume_moved = 0;       // gross volume that crossed the network's edge
    double error = 0;              // storage gain minus net inflow
    double error_percent = 0;      // error as a percentage of volume_moved (0 when nothing moved)

    struct Junction {
        int junction = 0;
        double imbalance = 0;      // its storage gain minus what its channels and flows brought
    };
    std::vector<Junction> worst;   // the (up to) five largest imbalances, largest magnitude first

    double net_inflow() const {
        double q = constant_inflow - constant_withdrawal + variable_inflow - variable_withdrawal;
        for (const Boundary& b : boundaries) q += b.inflow;
        for (const ListEnd& e : list_ends) q += e.inflow;
        return q;
    }
};

}  // namespace rivnet
