// The quality tests' rig: a network of three junctions and three channels
// driven through the scratch points on a hand-driven cycle loop, and the
// bit-for-bit comparison of two tables of the state.
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quality/quality.h"
#include "tests/harness.h"
#include "tools/summary_reader.h"

namespace rivnet::test::qual {

namespace sm = rivnet::summary;

// Two tables of the state hold the same elements, bit for bit.
template <class Tag>
bool same_table(const rivnet::Table<rivnet::real, Tag>& a, const rivnet::Table<rivnet::real, Tag>& b) {
    return a.last() == b.last() &&
           std::memcmp(a.data(), b.data(), sizeof(rivnet::real) * (static_cast<std::size_t>(a.last()) + 1)) == 0;
}

// A network of three junctions and three channels whose state is a known
// function of the cycle, driven through the scratch points the way the
// cycle loop calls them.
struct Rig {
    std::unique_ptr<Run> run = std::make_unique<Run>();
    State& s = run->s;
    std::filesystem::path dir = fresh_dir("quality");
    bool fine = false;   // state values with more digits than the scratch file keeps

    Rig(int sumry, int isumb, int nodyn, int nskip, int nspan, int ncyc) {
        run->opt.quiet = true;
        run->opt.work_dir = dir.string();
        run->io.set_quiet(true);
        run->io.open(U_SCRATCH, (dir / "SCRATCH.TMP").string(), Status::Unknown, Form::Text);
        run->io.open(U_LISTING, (dir / "RUN.OUT").string(), Status::Unknown, Form::Text);
        run->io.open(U_DUMP, (dir / "RUN.DMP").string(), Status::Unknown, Form::Text);
        s.NJ = 3;
        s.NC = 3;
        const int ends[4][2] = {{0, 0}, {1, 2}, {2, 3}, {1, 3}};
        for (int n = 1; n <= 3; ++n) {
            s.JEND[n][1] = ends[n][0];
            s.JEND[n][2] = ends[n][1];
            s.CLEN[n] = 1000.0f * n;
            s.WIDTH[n] = 20.0f + n;
            s.ROUGH[n] = 0.025f;
            s.CDIR[n] = 0.5f * n;
        }
        s.JCHAN[1][1] = 1, s.JCHAN[1][2] = 3;
        s.JCHAN[2][1] = 1, s.JCHAN[2][2] = 2;
        s.JCHAN[3][1] = 2, s.JCHAN[3][2] = 3;
        for (int j = 1; j <= 3; ++j) s.SURF[j] = 5000.0f * j;
        s.NCF = 1, s.JCF[1] = 2, s.QCF[1] = -1.5f;
        s.NVF = 2;
        s.JVF[1] = 3, s.NPVF[1] = 2, s.ITVF[1][1] = 0, s.QVF[1][1] = 1.0f, s.ITVF[1][2] = 50, s.QVF[1][2] = 2.0f;
        s.JVF[2] = 1, s.NPVF[2] = 0;
        s.DELT = 60.0f;
        s.TZERO = 7200.0f;
        s.SUMRY = sumry;
        s.ISUMB = isumb;
        s.IRCYC = 0;
        s.ICYC1 = 1;
        s.NODYN = nodyn;
        s.NSKIP = nskip;
        s.NRECQ = nodyn / nskip;
        s.NSPAN = nspan;
        s.NSNEXT = isumb + nspan;
        s.NCYC = ncyc;
        s.LSTCYC = ncyc;
        size_sample_buffers(*run);
        state_at(s.IRCYC);
    }
    void restart_from(int ircyc) {
        s.IRCYC = ircyc;
        s.ICYC1 = ircyc + 1;
        s.ISUMB = ircyc;
        s.NSNEXT = ircyc + s.NSPAN;
        state_at(ircyc);
    }
    // The state at the end of cycle c; values keep three significant digits
    // unless `fine` is set.
    void state_at(int c) {
        const real f = fine ? 0.00123f : 0.0f;
        for (int j = 1; j <= s.NJ; ++j) {
            s.HEAD[j] = store(wide(1.0f) + wide(j) * 0.25f + f);
            s.VOL[j] = store(wide(c % 1000) * 10.0f + wide(j) * 1000.0f + f);
            s.QINOUT[j] = store(wide(c % 1000) - wide(j) * 2.0f + f);
        }
        for (int n = 1; n <= s.NC; ++n) {
            s.VEL[n] = store(wide(c % 1000) * 0.01f - wide(n) * 0.25f + f);
            s.FLOW[n] = store(wide(c % 1000) * 2.0f + wide(n) + f);
            s.DEPTH[n] = store(wide(2.0f) + wide(n) * 0.5f + f);
            s.AREA[n] = store(wide(40.0f) * n + f);
        }
    }
    // Cycles up to `last`, as the cycle loop runs them; a later call goes on
    // from there.
    void cycles(int last) {
        if (next == 0) next = s.ICYC1;
        for (s.ICYC = next; s.ICYC <= last; ++s.ICYC) {
            if (s.ICYC == s.ICYC1) scratch_initial_entry(*run);
            state_at(s.ICYC);
            scratch_after_step(*run);
        }
        next = last + 1;
    }
    int next = 0;
    std::string file(const std::string& name) {
        run->io.flush_all();
        return read_file(dir / name);
    }
    std::vector<std::string> lines(const std::string& name) { return records(file(name)); }
    // Cycle records of the scratch file, an entry being 1 + NJ + NC records.
    std::vector<int> scratch_cycles() {
        std::vector<int> out;
        const auto l = lines("SCRATCH.TMP");
        for (std::size_t i = 0; i < l.size(); i += 1 + s.NJ + s.NC) out.push_back(std::stoi(l[i]));
        return out;
    }
    sm::Summary summary() { return sm::parse_summary(file("SUMRY2.OUT")); }
    std::vector<int> block_cycles() {
        std::vector<int> out;
        for (const auto& b : summary().blocks) out.push_back(b.cycle);
        return out;
    }
    int count_listing(const std::string& text) {
        int n = 0;
        for (const auto& l : lines("RUN.OUT")) n += l.find(text) != std::string::npos;
        return n;
    }
};

using Cycles = std::vector<int>;

}  // namespace rivnet::test::qual
