// Deck builders and a fixture that runs the input readers directly on a Run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "network/input.h"

namespace rivnet::test::net {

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

// A deck up to the end of the flow groups. The default is a chain of three
// junctions and two channels with neither constant nor variable flows.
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
        return v;
    }
};

// One run of the input readers on a deck written to DECK.DAT (and, when
// given, a restart input RESTART.INP) in a fresh directory.
struct Reading {
    std::filesystem::path dir;
    Run r;
    bool stopped = false;
    Exit code = Exit::Completed;
    std::string message;
    bool closed = false;

    explicit Reading(const std::vector<std::string>& deck, const std::vector<std::string>& restart = {}) {
        dir = fresh_dir("network");
        std::string text;
        for (const auto& l : deck) text += l + "\r\n";
        write_file(dir / "DECK.DAT", text);
        if (!restart.empty()) {
            std::string rt;
            for (const auto& l : restart) rt += l + "\r\n";
            write_file(dir / "RESTART.INP", rt);
        }
        r.opt.quiet = true;
        r.opt.work_dir = dir.string();
        r.io.set_quiet(true);
        r.io.open(U_DECK, (dir / "DECK.DAT").string(), Status::Old, Form::Text);
        r.io.open(U_LISTING, (dir / "DECK.OUT").string(), Status::Unknown, Form::Text);
    }
    explicit Reading(const Deck& d, const std::vector<std::string>& restart = {}) : Reading(d.lines(), restart) {}

    // Runs `step` (a reader), recording a stop. True when it completed.
    bool attempt(const std::function<void(Run&)>& step) {
        if (stopped) return false;
        try {
            step(r);
            return true;
        } catch (const RunStop& e) {
            stopped = true;
            code = e.code;
            message = e.what();
            return false;
        }
    }
    // The three input groups of this subsystem, in deck order.
    bool all() {
        return attempt(read_run_control) && attempt(read_network) && attempt(read_flows);
    }
    std::string listing_text() {
        if (!closed) r.io.close_all(!stopped);
        closed = true;
        return read_file(dir / "DECK.OUT");
    }
    std::vector<std::string> listing() { return records(listing_text()); }
};

}  // namespace rivnet::test::net
