// The cycle scratch file "SCRATCH.TMP" (unit 2): snapshots of the hydraulic
// state taken by the cycle loop and read back by the summary writer.
//
// One entry is a cycle record, one record per junction (HEAD, VOL, QINOUT)
// and one per channel (VEL, FLOW, DEPTH, AREA). Values keep three
// significant digits on the file. Between two summary points the file holds
// the entry of the period's first cycle and then one entry every NSKIP
// cycles; at a summary point it is read back, rewound and started again
// with the state of that cycle.
#include <algorithm>
#include <cstdint>

#include "engine/stop.h"
#include "quality/quality.h"

namespace rivnet {

namespace {

// The cycle record is "(I5)". A cycle number that does not fit five
// columns is written in a field just wide enough for it, so that a long run
// reads its own scratch file back.
const Layout& cycle_layout(int cycle) {
    static const Layout L5("(I5)"), L6("(I6)"), L7("(I7)"), L8("(I8)"), L9("(I9)"),
        L10("(I10)"), L11("(I11)");
    std::int64_t v = cycle;
    int width = 1;
    if (v < 0) {
        ++width;
        v = -v;
    }
    while (v >= 10) {
        v /= 10;
        ++width;
    }
    switch (std::max(width, 5)) {
        case 5: return L5;
        case 6: return L6;
        case 7: return L7;
        case 8: return L8;
        case 9: return L9;
        case 10: return L10;
        default: return L11;
    }
}

}  // namespace

void write_scratch_entry(Run& r, int cycle) {
    static const Layout L_JUNCTIONS("(3(E13.3))");
    static const Layout L_CHANNELS("(4(E13.3))");
    State& s = r.s;
    {
        Writer w = r.io.write(U_SCRATCH, cycle_layout(cycle));
        w << cycle;
        w.done();
    }
    {
        Writer w = r.io.write(U_SCRATCH, L_JUNCTIONS);
        for (int j = 1; j <= s.NJ; ++j) w << s.HEAD[j] << s.VOL[j] << s.QINOUT[j];
        w.done();
    }
    {
        Writer w = r.io.write(U_SCRATCH, L_CHANNELS);
        for (int n = 1; n <= s.NC; ++n) w << s.VEL[n] << s.FLOW[n] << s.DEPTH[n] << s.AREA[n];
        w.done();
    }
}

int read_scratch_entry(Run& r) {
    // The cycle record is read whole, whatever width it was written in.
    static const Layout L_CYCLE("(I11)");
    static const Layout L_JUNCTIONS("(3(E13.3))");
    static const Layout L_CHANNELS("(4(E13.3))");
    State& s = r.s;
    int cycle = 0;
    {
        Reader rd = r.io.read(U_SCRATCH, L_CYCLE);
        rd >> cycle;
        rd.done();
    }
    {
        Reader rd = r.io.read(U_SCRATCH, L_JUNCTIONS);
        for (int j = 1; j <= s.NJ; ++j) rd >> s.SHEAD[j] >> s.SVOL[j] >> s.SQIO[j];
        rd.done();
    }
    {
        Reader rd = r.io.read(U_SCRATCH, L_CHANNELS);
        for (int n = 1; n <= s.NC; ++n) rd >> s.SVEL[n] >> s.SFLOW[n] >> s.SDEPTH[n] >> s.SAREA[n];
        rd.done();
    }
    return cycle;
}

void allocate_sample_buffers(State& s) {
    const int cols = std::max(s.NRECQ, 1) + 2;   // columns 1..NRECQ+1 used
    const int rows = std::max(s.NJ, s.NC) + 1;   // rows 1..NJ or 1..NC used
    const std::size_t cells = static_cast<std::size_t>(rows) * cols;
    if (s.sample_cols == cols && s.QSAMP.size() == cells) return;
    s.sample_cols = cols;
    s.QSAMP.assign(cells, 0.0f);
    s.VSAMP.assign(cells, 0.0f);
    s.DSAMP.assign(cells, 0.0f);
    s.QJSAMP.assign(cells, 0.0f);
}

// Only a summary that can form a block needs the buffers: one whose run
// holds at least one quality time step after the summary begins. Their size
// then follows the work (NRECQ + 1 entries of every junction and channel,
// and NRECQ is at most the cycles of the run), so a large NODYN in a short
// run costs nothing.
void size_sample_buffers(Run& r) {
    State& s = r.s;
    const long long cycles = static_cast<long long>(s.NCYC) - s.ISUMB;
    if (s.SUMRY >= 1 && s.SUMRY <= 3 && cycles >= s.NODYN) allocate_sample_buffers(s);
}

// A run without files of its own keeps the schedule of the entries and of
// the summary points (the cycles they set) and writes neither the scratch
// entries nor the summary: the summary reads only its own copies of the
// tables, so the run's state is the same.
void scratch_initial_entry(Run& r) {
    State& s = r.s;
    if (s.IRCYC >= s.ISUMB && r.opt.write_files) write_scratch_entry(r, s.IRCYC);
}

void scratch_after_step(Run& r) {
    State& s = r.s;
    const bool files = r.opt.write_files;

    // Sampled entry: the period's first cycle and every NSKIP-th after it.
    if (s.ICYC >= s.ISUMB) {
        ++s.KSKIP;
        if (s.KSKIP >= s.NSKIP || s.ICYC == s.ISUMB) {
            s.KSKIP = 0;
            if (s.SUMRY >= 1 && files) write_scratch_entry(r, s.ICYC);
        }
    }

    // Summary point.
    if (s.ICYC >= s.NSNEXT) {
        s.LSTCYC = s.ICYC;
        const std::int64_t next = static_cast<std::int64_t>(s.NSNEXT) + s.NSPAN;
        s.NSNEXT = next > s.NCYC ? s.NCYC : static_cast<int>(next);
        if (files) {
            if (s.SUMRY == 1) {
                SUMRY1(r);
            } else if (s.SUMRY == 2 || s.SUMRY == 3) {
                SUMRY2(r);
            }
            r.io.rewind(U_SCRATCH);
            write_scratch_entry(r, s.ICYC);
        }
        s.ISUMB = s.ICYC;
    }
}

}  // namespace rivnet
