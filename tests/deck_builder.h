// The one deck builder of the tests: card images column by column, and a
// deck assembled from its card groups.
#pragma once

#include <string>
#include <vector>

#include "harness.h"

namespace rivnet::test {

inline std::string sp(int n) { return std::string(n, ' '); }

// Program-control card: NJ NC NCYC DELT JCUNIT, start and end day/hour/minute.
inline std::string control(int nj, int nc, int ncyc, double delt, int jcunit, int sd, int sh, int sm,
                           int ed, int eh, int em) {
    Card c;
    c.i(5, nj).i(5, nc).i(5, ncyc).t(5, Card().f(0, delt, delt == static_cast<int>(delt) ? 0 : 3).s);
    c.i(5, jcunit);
    c.i(5, sd).x(1).i(2, sh).i(2, sm);
    if (ed || eh || em) c.i(5, ed).x(1).i(2, eh).i(2, em);
    return c;
}
// Output-control card: print start (h), print interval (h), NJPRT.
inline std::string output(double start, double interval, int njprt) {
    return Card().f(10, start, 4).f(10, interval, 4).i(5, njprt);
}
// Summary card: SUMRY, start day/hour/minute, period (h), NODYN, NSKIP.
inline std::string summary(int sumry, int sd, int sh, int sm, int period, int nodyn, int nskip) {
    return Card().i(5, sumry).i(5, sd).x(1).i(2, sh).i(2, sm).i(5, period).i(5, nodyn).i(5, nskip);
}
inline std::string junction(int n, double head, double surf, double ybase, std::vector<int> chans) {
    Card c;
    c.i(5, n).f(10, head, 4).f(10, surf, 1).f(10, ybase, 2);
    for (int k : chans) c.i(5, k);
    return c;
}
inline std::string channel(int n, double len, double width, double depth, double dir, double rough,
                           double vel, int e1, int e2) {
    return Card().i(5, n).f(10, len, 1).f(10, width, 1).f(10, depth, 2).f(10, dir, 1).f(10, rough, 4)
        .f(10, vel, 5).i(5, e1).i(5, e2);
}

// A deck, card group by card group. The default is a chain of three
// junctions and two channels with neither constant nor variable flows, and
// no forcing groups (the input readers of the network stop there); a deck
// to run adds `forcing`: the seaward boundary and wind groups, header cards
// included (tide_and_wind() is the usual one). A restart deck leaves the
// junction and channel cards out; their header cards stay.
struct Deck {
    std::string title1 = "NETWORK INPUT TEST";
    std::string title2 = "CHAIN OF THREE JUNCTIONS";
    std::string ctl = control(3, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0);
    std::string out = output(0, 1, 0);
    std::vector<std::string> print_list = {""};
    std::string sum = summary(0, 1, 0, 0, 1, 1, 1);
    std::vector<std::string> junctions = {junction(1, 1, 10000, 0, {1}), junction(2, 1, 10000, 0, {1, 2}),
                                          junction(3, 1, 10000, 0, {2})};
    std::vector<std::string> channels = {channel(1, 1000, 40, 2.5, 45, 0.025, 0, 1, 2),
                                         channel(2, 1000, 40, 2.5, 90, 0.025, 0, 2, 3)};
    std::vector<std::string> constant = {Card().i(5, 0)};   // count card, then the cards
    std::vector<std::string> variable = {Card().i(5, 0)};
    std::vector<std::string> forcing;

    std::vector<std::string> lines() const {
        std::vector<std::string> v = {title1, title2, "PROGRAM CONTROL", ctl, "OUTPUT CONTROL", out};
        v.insert(v.end(), print_list.begin(), print_list.end());
        v.push_back("SUMMARY");
        v.push_back(sum);
        v.push_back("JUNCTIONS");
        v.insert(v.end(), junctions.begin(), junctions.end());
        v.push_back("CHANNELS");
        v.insert(v.end(), channels.begin(), channels.end());
        v.push_back("CONSTANT FLOWS");
        v.insert(v.end(), constant.begin(), constant.end());
        v.push_back("VARIABLE FLOWS");
        v.insert(v.end(), variable.begin(), variable.end());
        v.insert(v.end(), forcing.begin(), forcing.end());
        return v;
    }
};

// The seaward boundary and wind groups of most test decks: a harmonic tide
// of `amplitude` m and period 12.42 h at junction 1, and a steady wind of
// 5 m/s from 45 degrees.
inline std::vector<std::string> tide_and_wind(const std::string& amplitude = "1.0") {
    return {
        "SEAWARD BOUNDARY",
        Card().i(5, 1),
        Card().i(5, 1),
        Card().t(10, "12.42").t(10, "0."),
        Card().t(10, "0.").t(10, amplitude),
        "WIND",
        Card().i(5, 1),
        Card().t(5, "1").x(1).t(2, " 0").t(2, " 0").t(5, "5.").t(5, "45."),
    };
}

// Two junctions joined by one channel of 1000 m set moving at `velocity`
// m/s with Manning's n `rough` and step `delt` s, 10 cycles, no forcing:
// with the defaults (frictionless, 25 m/s) the run stops at the velocity
// limit in its first cycle.
inline std::vector<std::string> one_channel_deck(const std::string& velocity = "25.0",
                                                 const std::string& rough = "0.0",
                                                 const std::string& delt = "60.") {
    return {
        "VELOCITY LIMIT",
        "ONE CHANNEL SET MOVING FAST",
        "PROGRAM CONTROL",
        Card().i(5, 2).i(5, 1).i(5, 10).t(5, delt).i(5, 0).t(5, "1.").x(1).t(2, "0").t(2, "0")
            .t(5, "2.").x(1).t(2, "0").t(2, "0"),
        "OUTPUT CONTROL",
        Card().t(10, "100.").t(10, "1.").i(5, 1),
        Card().i(5, 1),
        "SUMMARY",
        Card().i(5, 0).t(5, "1.").x(1).t(2, "0").t(2, "0").t(5, "24.").i(5, 1).i(5, 1),
        "JUNCTIONS",
        Card().i(5, 1).t(10, "2.0").t(10, "10000.").t(10, "0.0").i(5, 1),
        Card().i(5, 2).t(10, "2.0").t(10, "10000.").t(10, "0.0").i(5, 1),
        "CHANNELS",
        Card().i(5, 1).t(10, "1000.").t(10, "20.").t(10, "2.0").t(10, "0.").t(10, rough)
            .t(10, velocity).i(5, 1).i(5, 2),
        "CONSTANT FLOWS", Card().i(5, 0),
        "VARIABLE FLOWS", Card().i(5, 0),
        "SEAWARD BOUNDARIES", Card().i(5, 0),
        "WIND", Card().i(5, 0),
    };
}

}  // namespace rivnet::test
