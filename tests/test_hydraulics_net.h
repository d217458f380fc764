// Small networks built by hand for the hydraulic tests: junctions and
// channels are added as a deck would give them, the listing goes to a file
// in a fresh directory, and the set-up of the model routine runs on them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "hydraulics/hydraulics.h"
#include "tests/harness.h"

namespace rivnet::test {

struct Net {
    std::unique_ptr<Run> run = std::make_unique<Run>();
    std::filesystem::path dir = fresh_dir("hyd");
    State& s = run->s;

    Net() {
        run->opt.quiet = true;
        run->io.set_quiet(true);
        run->io.open(U_LISTING, (dir / "NET.OUT").string(), Status::Unknown, Form::Text);
        s.DELT = 60.0f;
        s.KHEAD = 1;
        s.WFLAG = 1;      // the wind is evaluated, and with no entries adds nothing
        s.NWIND = 0;
        s.IPRINT = 1 << 30;   // no printout unless a test asks for one
        s.ICYC1 = 1;
        s.ISUMB = 1 << 30;
        s.NSNEXT = 1 << 30;
    }

    // Junction with head (m) and surface area (m2); returns its number.
    int junction(real head, real surf) {
        const int j = ++s.NJ;
        s.HEAD[j] = head;
        s.HHALF[j] = head;
        s.SURF[j] = surf;
        return j;
    }
    // Channel between a and b as a card gives it; it is entered in the
    // channel lists of both end junctions.
    int channel(int a, int b, real len, real width, real depth, real rough, real vel = 0.0f) {
        const int n = ++s.NC;
        s.CLEN[n] = len;
        s.WIDTH[n] = width;
        s.DEPTH[n] = depth;
        s.ROUGH[n] = rough;
        s.VEL[n] = vel;
        s.JEND[n][1] = a;
        s.JEND[n][2] = b;
        s.AREA[n] = store(wide(depth) * width);
        enter(a, n);
        if (b != a) enter(b, n);
        return n;
    }
    void enter(int j, int n) {
        for (int l = 1; l <= MAXJC; ++l)
            if (s.JCHAN[j][l] == 0) { s.JCHAN[j][l] = n; return; }
        FAIL() << "junction " << j << " is full";
    }
    // Junction 1 .. NSEA as fixed-head seaward boundaries (a harmonic with A0 only).
    void boundaries(int nsea) {
        s.NSEA = nsea;
        s.JFIRST = nsea + 1;
        s.NCOEFF = 0;
        s.NH = 0;
        for (int i = 1; i <= nsea; ++i) {
            s.ITIDE[i] = 1;
            s.COEF[i][1] = s.HEAD[i];
            s.PERIOD[i] = 44712.0f;
            s.W[i] = 1.405e-4f;
        }
    }
    void cycles(int n) { s.NCYC = s.ICYC1 - 1 + n; }

    void set_up() { initial_state(*run); }
    // Runs the loop from ICYC1 to NCYC (after set_up).
    void loop() { cycle_loop(*run); }
    // The listing so far, as records.
    std::vector<std::string> listing() {
        run->io.flush_all();
        return records(read_file(dir / "NET.OUT"));
    }
};

// Runs `f` and returns the stop it raises (a test failure when none).
template <class F>
RunStop stop_of(F&& f) {
    try {
        f();
    } catch (const RunStop& e) {
        return e;
    }
    ADD_FAILURE() << "the run did not stop";
    return RunStop(Exit::Completed, "", false);
}

template <class T, std::size_t N>
bool same_bits(const T (&a)[N], const T (&b)[N]) {
    return std::memcmp(a, b, sizeof a) == 0;
}
// Two tables of the state hold the same elements, bit for bit.
template <class T, class Tag>
bool same_bits(const Table<T, Tag>& a, const Table<T, Tag>& b) {
    return a.last() == b.last() &&
           std::memcmp(a.data(), b.data(), sizeof(T) * (static_cast<std::size_t>(a.last()) + 1)) == 0;
}

}  // namespace rivnet::test
