// The boundary tests' card groups: a group run through a routine on a Run
// filled by hand (its state, its listing, its stop), and the cards of
// seaward boundaries, tables and the wind.
//
// Each test writes one card group to a deck file, opens unit 5 on it and
// unit 10 on a listing, calls the routine on a Run filled by hand, and
// inspects the state and the listing.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boundary/boundary.h"
#include "harness.h"

namespace rivnet::test::bnd {

using test::Card;

inline std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
inline std::string sp(int n) { return std::string(n, ' '); }

struct Group {
    std::unique_ptr<Run> run = std::make_unique<Run>();
    std::vector<std::string> listing;   // records, trailing blanks removed
    bool stopped = false;
    std::string message;                // stderr message of a stop
    State& s() { return run->s; }
};

// Runs `call` on the card group `cards`, after `setup` has filled the state.
// The run starts at hour 0 and ends at hour 24, on a network of 10 junctions,
// unless `setup` says otherwise.
inline Group run_group(const std::vector<std::string>& cards, const std::function<void(Run&)>& call,
                const std::function<void(Run&)>& setup = {}) {
    Group g;
    rivnet::Run& r = *g.run;
    r.opt.quiet = true;
    r.io.set_quiet(true);
    r.s.TZERO = 0;
    r.s.TEND = 24;
    r.s.TZSEC = 0;
    r.s.NJ = 10;
    if (setup) setup(r);
    auto dir = test::fresh_dir("boundary");
    std::string text;
    for (const auto& c : cards) text += c + "\r\n";
    test::write_file(dir / "GROUP.DAT", text);
    r.io.open(U_DECK, (dir / "GROUP.DAT").string(), Status::Old, Form::Text);
    r.io.open(U_LISTING, (dir / "GROUP.OUT").string(), Status::Unknown, Form::Text);
    try {
        call(r);
    } catch (const RunStop& e) {
        g.stopped = true;
        g.message = e.what();
        EXPECT_EQ(e.code, Exit::InputError);
    }
    r.io.close_all(true);
    for (auto& l : test::records(test::read_file(dir / "GROUP.OUT"))) g.listing.push_back(rtrim(l));
    return g;
}

// Packs 20-column entries four to a card.
inline std::vector<std::string> four_per_card(const std::vector<std::string>& entries) {
    std::vector<std::string> cards;
    for (std::size_t k = 0; k < entries.size(); k += 4) {
        std::string c;
        for (std::size_t e = k; e < k + 4 && e < entries.size(); ++e) c += entries[e];
        cards.push_back(c);
    }
    return cards;
}

// A table entry or observation: day, hour, minute, head.
inline std::string head_entry(int day, int hour, int minute, double head) {
    return Card().i(5, day).x(1).i(2, hour).i(2, minute).f(10, head, 6);
}
// A wind entry: day, hour, minute, speed, direction.
inline std::string wind_entry(int day, int hour, int minute, double speed, double dir) {
    return Card().i(5, day).x(1).i(2, hour).i(2, minute).f(5, speed, 1).f(5, dir, 1);
}
inline std::string boundary_card(int itide, int ndata, int maxit = 0, double maxres = 0, double tshift = 0,
                          double pshift = 0, double yscale = 1) {
    return Card().i(5, itide).i(5, 0).i(5, ndata).i(5, maxit).f(5, maxres, 3).f(5, tshift, 2).f(5, pshift, 2)
        .f(5, yscale, 2);
}

// A seaward group: title, count, then the boundaries' cards as given.
inline std::vector<std::string> sea_group(int nsea, const std::vector<std::vector<std::string>>& boundaries) {
    std::vector<std::string> cards{"SEAWARD BOUNDARY", Card().i(5, nsea)};
    for (const auto& b : boundaries) cards.insert(cards.end(), b.begin(), b.end());
    return cards;
}
inline std::vector<std::string> table_boundary(const std::vector<std::string>& entries, double yscale = 1) {
    std::vector<std::string> cards{boundary_card(3, static_cast<int>(entries.size()), 0, 0, 0, 0, yscale)};
    auto t = four_per_card(entries);
    cards.insert(cards.end(), t.begin(), t.end());
    return cards;
}
inline std::vector<std::string> harmonic_boundary(double period, double tb0, const std::vector<double>& coef) {
    Card c;
    for (double v : coef) c.f(10, v, 4);
    return {boundary_card(1, 0), Card().f(10, period, 2).f(10, tb0, 2), c};
}

// The example table: high water 1 at hour 0, low water -1 at hour 6, high
// water again at hour 12 closing the cycle.
inline const std::vector<std::string> kExampleTable = {head_entry(1, 0, 0, 1.0), head_entry(1, 6, 0, -1.0),
                                                head_entry(1, 12, 0, 1.0)};

inline void call_seawrd(Run& r) { SEAWRD(r); }
inline void call_wind(Run& r) { WIND(r); }

inline std::vector<std::string> page_heading() {
    return {"1", "", " " + std::string(130, '*'), "", sp(54) + "DOWNSTREAM BOUNDARY CONDITIONS", "",
            " " + std::string(130, '*')};
}

// One 5 m deep channel at rest pointing along `cdir` degrees.
inline std::function<void(Run&)> one_channel(double cdir) {
    return [cdir](Run& r) {
        r.s.NC = 1;
        r.s.CDIR[1] = static_cast<real>(cdir);
        r.s.DEPTH[1] = 5;
        r.s.VEL[1] = 0;
    };
}

inline std::vector<std::string> wind_group(const std::vector<std::string>& entries) {
    std::vector<std::string> cards{"WIND", Card().i(5, static_cast<int>(entries.size()))};
    for (const auto& c : four_per_card(entries)) cards.push_back(c);
    return cards;
}

}  // namespace rivnet::test::bnd
