// The hydraulic summary file "SUMRY2.OUT" (unit 4) for the water-quality
// model: the network once, then for every quality time step (NODYN cycles)
// the junction (segment) state at its start and the channel flows averaged
// over it. SUMRY1 writes it as binary records, SUMRY2 as text; both hold
// the same values in the same order.
//
// A call reads the scratch file from its start, a block of NQPTS entries
// per quality time step, consecutive blocks sharing their boundary entry.
// The entries are read into the summary's own copies of the tables, so the
// simulation goes on from its own unrounded state.
#include <cstddef>

#include "run/messages.h"
#include "engine/stop.h"
#include "quality/quality.h"

namespace rivnet {

namespace {

// One record of the summary file: the same items as a binary record or as
// text under `layout`.
template <class Items>
void summary_record(Run& r, bool binary, const Layout& layout, Items&& items) {
    if (binary) {
        BinaryWriter w = r.io.write_binary(U_SUMMARY);
        items(w);
        w.done();
    } else {
        Writer w = r.io.write(U_SUMMARY, layout);
        items(w);
        w.done();
    }
}

real& cell(std::vector<real>& buf, const State& s, int row, int col) {
    return buf[static_cast<std::size_t>(row) * s.sample_cols + col];
}

// Column `col` of the sample buffers from the entry last read.
void store_column(State& s, int col) {
    for (int n = 1; n <= s.NC; ++n) {
        cell(s.QSAMP, s, n, col) = s.SFLOW[n];
        cell(s.VSAMP, s, n, col) = s.SVEL[n];
        cell(s.DSAMP, s, n, col) = s.SDEPTH[n];
    }
    for (int j = 1; j <= s.NJ; ++j) cell(s.QJSAMP, s, j, col) = s.SQIO[j];
}

// Reads the next entry and checks that it holds the cycle the schedule
// put there.
void read_expected_entry(Run& r, int expected) {
    const int cycle = read_scratch_entry(r);
    if (cycle != expected) {
        stop_run(Exit::FileError,
                 r.io.file_name(U_SCRATCH) + ", line " + std::to_string(r.io.line(U_SCRATCH)) +
                     ": the scratch entry holds cycle " + std::to_string(cycle) + " where cycle " +
                     std::to_string(expected) + " was expected",
                 true);
    }
}

void summary_call(Run& r, bool binary) {
    static const Layout L_NOTE(
        "(//40X,'HYDRAULIC   SUMMARY BEGINS AT CYCLE',I6,//40X,'HYDRAULIC   SUMMARY  ENDS  AT "
        "CYCLE',I6,//40X,'LENGTH OF A HYDRAULIC TIME STEP =',F8.2,'  SECONDS',//40X,'NUMBER OF "
        "HYDRAULIC TIME STEPS',/40X,'PER QUALITY TIME STEP (NODYN)      =',I8,//40X,'LENGTH OF',' A "
        "QUALITY TIME STEP   =',F8.2,' HOURS')");
    static const Layout L_PARTIAL(
        "(40X,'THE LAST ',I5,' CYCLES DO NOT FILL A QUALITY TIME STEP AND ARE NOT SUMMARISED')");
    State& s = r.s;

    if (s.ISOPEN == 0) {
        s.ISOPEN = 1;
        r.io.open(U_SUMMARY, r.fixed_file("SUMRY2.OUT"), Status::Unknown,
                  binary ? Form::Binary : Form::Text);
        r.io.rewind(U_SUMMARY);
        r.io.rewind(U_SCRATCH);
        s.NQPTS = s.NRECQ + 1;
        s.DTQUAL = store(wide(s.NODYN) * s.DELT / 3600.0f);
        write_summary_header(r, binary);
    }

    GETMES(r, binary ? 16 : 17);

    // Whole quality time steps since the period began; a trailing part of
    // one (a last period cut short at NCYC) is left out.
    const int span = s.LSTCYC - s.ISUMB;
    const int blocks = s.NODYN > 0 ? span / s.NODYN : 0;
    const int left = s.NODYN > 0 ? span % s.NODYN : span;

    r.io.rewind(U_SCRATCH);
    if (blocks > 0) {
        if (s.sample_cols < s.NQPTS + 1) allocate_sample_buffers(s);
        int entry_cycle = s.ISUMB;
        read_expected_entry(r, entry_cycle);
        store_column(s, 1);
        for (int n = 1; n <= s.NC; ++n) {
            s.QAVG[n] = s.SFLOW[n];
            s.VAVG[n] = s.SVEL[n];
            s.DAVG[n] = s.SDEPTH[n];
        }
        for (int j = 1; j <= s.NJ; ++j) s.QJAVG[j] = s.SQIO[j];

        for (int b = 1; b <= blocks; ++b) {
            // The block's first entry is the one last read.
            avgsg_with_volumes(r, s.SVOL);
            write_summary_block_start(r, binary, entry_cycle, s.SVOL);
            if (r.summary_listener) r.summary_listener->block_start(r, binary, entry_cycle, s.SVOL);
            for (int k = 2; k <= s.NQPTS; ++k) {
                entry_cycle += s.NSKIP;
                read_expected_entry(r, entry_cycle);
                store_column(s, k);
            }
            for (int n = 1; n <= s.NC; ++n) {
                s.QAVG[n] = MEAN(r, s.QSAMP, n, s.NQPTS);
                s.VAVG[n] = MEAN(r, s.VSAMP, n, s.NQPTS);
                s.DAVG[n] = MEAN(r, s.DSAMP, n, s.NQPTS);
            }
            for (int j = 1; j <= s.NJ; ++j) s.QJAVG[j] = MEAN(r, s.QJSAMP, j, s.NQPTS);
            write_summary_block_flows(r, binary);
            if (r.summary_listener) r.summary_listener->block_flows(r, binary);
            store_column(s, 1);
        }
    }

    {
        Writer w = r.io.write(U_LISTING, L_NOTE);
        w << s.ISUMB << s.LSTCYC << s.DELT << s.NODYN << s.DTQUAL;
        w.done();
    }
    if (left > 0) {
        Writer w = r.io.write(U_LISTING, L_PARTIAL);
        w << left;
        w.done();
    }
}

}  // namespace

void write_summary_header(Run& r, bool binary) {
    static const Layout L_H1("(1X,I5,2X,I5,2X,F10.4,2X,I5,2X,I5,2X,I5,2X,I5,2X,F10.0)");
    static const Layout L_H2("(1X,F20.4,2X,F20.4,2X,E15.7,2X,2I5)");
    static const Layout L_H3("(1X,F20.4,5X,10I5)");
    static const Layout L_COUNT("(1X,I5)");
    static const Layout L_H5("(1X,I10,2X,F10.4)");
    static const Layout L_H7("(1X,I10,2X,I10)");
    static const Layout L_H8("(1X,I20,2X,F20.5)");
    State& s = r.s;

    summary_record(r, binary, L_H1, [&](auto& w) {
        w << s.NJ << s.NC << s.DELT << s.ISUMB << s.LSTCYC << s.SUMRY << s.NODYN << s.TZERO;
    });
    summary_record(r, binary, L_H2, [&](auto& w) {
        for (int n = 1; n <= s.NC; ++n)
            w << s.CLEN[n] << s.WIDTH[n] << s.ROUGH[n] << s.JEND[n][1] << s.JEND[n][2];
    });
    summary_record(r, binary, L_H3, [&](auto& w) {
        for (int j = 1; j <= s.NJ; ++j) {
            w << s.SURF[j];
            for (int k = 1; k <= MAXJC; ++k) w << s.JCHAN[j][k];
        }
    });
    summary_record(r, binary, L_COUNT, [&](auto& w) { w << s.NCF; });
    if (s.NCF > 0) {
        summary_record(r, binary, L_H5, [&](auto& w) {
            for (int i = 1; i <= s.NCF && i <= MAXCF; ++i) w << s.JCF[i] << s.QCF[i];
        });
    }
    summary_record(r, binary, L_COUNT, [&](auto& w) { w << s.NVF; });
    if (s.NVF > 0) {
        summary_record(r, binary, L_H7, [&](auto& w) {
            for (int k = 1; k <= s.NVF && k <= MAXVF; ++k) w << s.JVF[k] << s.NPVF[k];
        });
        for (int k = 1; k <= s.NVF && k <= MAXVF; ++k) {
            summary_record(r, binary, L_H8, [&](auto& w) {
                for (int i = 1; i <= s.NPVF[k] && i <= MAXPVF; ++i) w << s.ITVF[k][i] << s.QVF[k][i];
            });
        }
    }
}

void write_summary_block_start(Run& r, bool binary, int cycle, const real* vol) {
    static const Layout L_B1("(I5)");
    static const Layout L_B2("(5(F20.5,2X))");
    State& s = r.s;
    summary_record(r, binary, L_B1, [&](auto& w) { w << cycle; });
    summary_record(r, binary, L_B2, [&](auto& w) {
        for (int j = 1; j <= s.NJ; ++j)
            w << vol[j] << s.QJAVG[j] << s.SEGFLO[j] << s.SEGDEP[j] << s.SEGVEL[j];
    });
}

void write_summary_block_flows(Run& r, bool binary) {
    static const Layout L_B3("(F20.5)");
    State& s = r.s;
    summary_record(r, binary, L_B3, [&](auto& w) {
        for (int n = 1; n <= s.NC; ++n) w << s.QAVG[n];
    });
}

void SUMRY1(Run& r) { summary_call(r, true); }
void SUMRY2(Run& r) { summary_call(r, false); }

}  // namespace rivnet
