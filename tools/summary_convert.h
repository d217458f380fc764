// Writing a summary file (read with summary_reader.h) in the other form.
// The records are written by the model's own summary record writers, so a
// text file made here is byte for byte what the formatted summary writer
// of a run writes. Needs the model library (rivnet_core).
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "quality/quality.h"
#include "tools/summary_reader.h"

namespace rivnet::summary {

// Writes `s` to `path` as a binary (true) or text (false) summary file. The
// run's summary option in the header becomes 1 for binary; a text file
// keeps 2 or 3 and turns a binary file's 1 into 2. Throws FormatError when
// the file exceeds the model's capacities, RunStop when `path` cannot be
// written.
inline void write_summary_file(const Summary& s, const std::string& path, bool binary) {
    const Header& h = s.header;
    auto refuse = [&](const std::string& what, long long n, int cap) {
        throw FormatError(path + ": the summary holds " + std::to_string(n) + " " + what +
                          "; at most " + std::to_string(cap) + " can be written");
    };
    if (h.NJ > MAX_CAPACITY) refuse("junctions", h.NJ, MAX_CAPACITY);
    if (h.NC > MAX_CAPACITY) refuse("channels", h.NC, MAX_CAPACITY);
    if (static_cast<long long>(h.constant_flows.size()) > MAXCF)
        refuse("constant flows", static_cast<long long>(h.constant_flows.size()), MAXCF);
    if (static_cast<long long>(h.variable_flows.size()) > MAXVF)
        refuse("variable flows", static_cast<long long>(h.variable_flows.size()), MAXVF);
    for (const auto& f : h.variable_flows)
        if (f.NPVF > MAXPVF) refuse("points of a variable flow", f.NPVF, MAXPVF);

    auto run = std::make_unique<Run>();
    Run& r = *run;
    State& st = r.s;
    r.opt.quiet = true;
    r.io.set_quiet(true);
    st.size_tables(std::max(MAXJ, h.NJ), std::max(MAXC, h.NC));
    st.NJ = h.NJ;
    st.NC = h.NC;
    st.DELT = h.DELT;
    st.ISUMB = h.ISUMB;
    st.LSTCYC = h.LSTCYC;
    st.SUMRY = binary ? 1 : (h.SUMRY == 1 ? 2 : h.SUMRY);
    st.NODYN = h.NODYN;
    st.TZERO = h.TZERO;
    for (int n = 1; n <= h.NC; ++n) {
        const Channel& c = h.channels[n - 1];
        st.CLEN[n] = c.CLEN;
        st.WIDTH[n] = c.WIDTH;
        st.ROUGH[n] = c.ROUGH;
        st.JEND[n][1] = c.JEND1;
        st.JEND[n][2] = c.JEND2;
    }
    for (int j = 1; j <= h.NJ; ++j) {
        const Junction& g = h.junctions[j - 1];
        st.SURF[j] = g.SURF;
        for (int k = 1; k <= MAXJC; ++k) st.JCHAN[j][k] = g.JCHAN[k - 1];
    }
    st.NCF = static_cast<int>(h.constant_flows.size());
    for (int i = 1; i <= st.NCF; ++i) {
        st.JCF[i] = h.constant_flows[i - 1].JCF;
        st.QCF[i] = h.constant_flows[i - 1].QCF;
    }
    st.NVF = static_cast<int>(h.variable_flows.size());
    for (int k = 1; k <= st.NVF; ++k) {
        const VariableFlow& f = h.variable_flows[k - 1];
        st.JVF[k] = f.JVF;
        st.NPVF[k] = f.NPVF;
        for (int i = 1; i <= f.NPVF; ++i) {
            st.ITVF[k][i] = f.ITVF[i - 1];
            st.QVF[k][i] = f.QVF[i - 1];
        }
    }

    r.io.open(U_SUMMARY, path, Status::Unknown, binary ? Form::Binary : Form::Text);
    write_summary_header(r, binary);
    for (const Block& b : s.blocks) {
        for (int j = 1; j <= h.NJ; ++j) {
            const Segment& g = b.segments[j - 1];
            st.SVOL[j] = g.VOL;
            st.QJAVG[j] = g.QJAVG;
            st.SEGFLO[j] = g.SEGFLO;
            st.SEGDEP[j] = g.SEGDEP;
            st.SEGVEL[j] = g.SEGVEL;
        }
        write_summary_block_start(r, binary, b.cycle, st.SVOL);
        for (int n = 1; n <= h.NC; ++n) st.QAVG[n] = b.QAVG[n - 1];
        write_summary_block_flows(r, binary);
    }
    r.io.close_all(true);
}

}  // namespace rivnet::summary
