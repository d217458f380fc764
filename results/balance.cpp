// The continuity account and the balance file.
#include "results/balance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace rivnet {

void balance_start(State& s) {
    State::Continuity& b = s.balance;
    const int last = s.junction_slots();
    b = State::Continuity{};
    b.head0.resize(last);
    b.vol0.resize(last);
    b.head.resize(last);
    b.inflow.resize(last);
    b.started = true;
    b.first_cycle = s.ICYC;
    b.last_cycle = s.ICYC - 1;
    for (int j = 1; j <= s.NJ; ++j) {
        b.head0[j] = s.HEAD[j];
        b.vol0[j] = s.VOL[j];
        b.head[j] = s.HEAD[j];
    }
    // Junctions with a constant or variable flow that the step applies
    // (flows at seaward-boundary junctions change no head), each once.
    auto add = [&](int j) {
        if (j < s.JFIRST || j > s.NJ) return;
        for (int k = 1; k <= b.nflow; ++k)
            if (b.flow_junction[k] == j) return;
        b.flow_junction[++b.nflow] = j;
    };
    for (int i = 1; i <= s.NCF; ++i) add(s.JCF[i]);
    for (int k = 1; k <= s.NVF; ++k) add(s.JVF[k]);
    for (int j = s.JFIRST; j <= s.NJ; ++j)
        if (s.QJC[j] != 0.0f) add(j);
}

void balance_after_step(State& s) {
    State::Continuity& b = s.balance;
    if (!b.started) return;
    const double dt = s.DT;
    double sea_before[MAXSEA + 1];
    for (int i = 1; i <= s.NSEA; ++i) sea_before[i] = b.inflow[i];
    // Every channel takes its flow from its low end to its high end, whether
    // or not the junctions' channel lists name it: a channel a list leaves
    // out shows as an imbalance of that junction.
    for (int n = 1; n <= s.NC; ++n) {
        const double v = static_cast<double>(s.FLOW[n]) * dt;
        b.inflow[s.JEND[n][1]] -= v;
        b.inflow[s.JEND[n][2]] += v;
    }
    double moved = 0;
    for (int i = 1; i <= s.NSEA; ++i) moved += std::fabs(b.inflow[i] - sea_before[i]);
    for (int k = 1; k <= b.nflow; ++k) {
        const int j = b.flow_junction[k];
        b.inflow[j] -= static_cast<double>(s.QINOUT[j]) * dt;   // withdrawals positive
        const double qc = static_cast<double>(s.QJC[j]) * dt;
        const double qv = static_cast<double>(s.QVFSUM[j]) * dt;
        (qc < 0 ? b.constant_in : b.constant_out) += std::fabs(qc);
        (qv < 0 ? b.variable_in : b.variable_out) += std::fabs(qv);
        moved += std::fabs(qc) + std::fabs(qv);
    }
    b.moved += moved;
    std::memcpy(&b.head[1], &s.HEAD[1], sizeof(real) * static_cast<std::size_t>(s.NJ));
    b.last_cycle = s.ICYC;
}

Balance balance_of(const State& s) {
    const State::Continuity& b = s.balance;
    Balance out;
    if (!b.started) return out;
    out.started = true;
    out.first_cycle = b.first_cycle;
    out.last_cycle = b.last_cycle;
    out.seconds = static_cast<double>(b.last_cycle - b.first_cycle + 1) * static_cast<double>(s.DT);
    double gain = 0;
    std::vector<Balance::Junction> all;
    for (int j = s.JFIRST; j <= s.NJ; ++j) {
        const double g = static_cast<double>(s.SURF[j]) *
                         (static_cast<double>(b.head[j]) - static_cast<double>(b.head0[j]));
        out.initial_storage += b.vol0[j];
        gain += g;
        all.push_back({j, g - b.inflow[j]});
    }
    out.final_storage = out.initial_storage + gain;
    out.constant_inflow = b.constant_in;
    out.constant_withdrawal = b.constant_out;
    out.variable_inflow = b.variable_in;
    out.variable_withdrawal = b.variable_out;
    for (int i = 1; i <= s.NSEA; ++i) out.boundaries.push_back({i, -b.inflow[i]});
    out.volume_moved = b.moved;
    out.error = gain - out.net_inflow();
    out.error_percent = b.moved > 0 ? 100.0 * out.error / b.moved : 0.0;
    const std::size_t keep = std::min<std::size_t>(5, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(),
                      [](const Balance::Junction& a, const Balance::Junction& c) {
                          return std::fabs(a.imbalance) > std::fabs(c.imbalance);
                      });
    out.worst.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep));
    return out;
}

std::string balance_file_name(const std::string& listing) {
    const std::string ext = ".OUT";
    if (listing.size() >= ext.size() && listing.compare(listing.size() - ext.size(), ext.size(), ext) == 0)
        return listing.substr(0, listing.size() - ext.size()) + ".BAL";
    return listing + ".BAL";
}

namespace {

std::string trimmed(const char* text, std::size_t n) {
    while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text, n);
}

}  // namespace

bool write_balance_file(const std::string& path, const Balance& b, const State& s,
                        const std::string& deck, const std::string& status) {
    // A new file of its own beside `path` (never a link planted there),
    // renamed into place when complete.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        std::remove(tmp.c_str());
        return false;
    }
    auto line = [f](const char* label, double v, const char* unit = "m3") {
        std::fprintf(f, "  %-40s %20.3f %s\n", label, v, unit);
    };
    std::fprintf(f, "CONTINUITY BALANCE\n");
    std::fprintf(f, "%s\n%s\n", trimmed(s.TITLE1, TITLE_LEN).c_str(), trimmed(s.TITLE2, TITLE_LEN).c_str());
    std::fprintf(f, "deck      %s\n", std::filesystem::path(deck).filename().string().c_str());
    std::fprintf(f, "status    %s\n", status.c_str());
    if (!b.started) {
        std::fprintf(f, "no cycle was computed\n");
    } else {
        std::fprintf(f, "cycles    %d to %d (%d cycles, %.0f s)\n", b.first_cycle, b.last_cycle,
                     b.last_cycle - b.first_cycle + 1, b.seconds);
        std::fprintf(f, "\nstorage: the water held by junctions %d to %d\n", s.JFIRST, s.NJ);
        line("initial storage", b.initial_storage);
        line("final storage", b.final_storage);
        line("storage gain", b.final_storage - b.initial_storage);
        std::fprintf(f, "\ninflows (+) and withdrawals (-)\n");
        line("constant flows in", b.constant_inflow);
        line("constant flows out", 0.0 - b.constant_withdrawal);
        line("variable flows in", b.variable_inflow);
        line("variable flows out", 0.0 - b.variable_withdrawal);
        for (const Balance::Boundary& x : b.boundaries) {
            char label[64];
            std::snprintf(label, sizeof label, "seaward boundary at junction %d", x.junction);
            line(label, x.inflow);
        }
        line("net inflow", b.net_inflow());
        std::fprintf(f, "\n");
        line("continuity error (gain - net inflow)", b.error);
        line("volume moved across the network's edge", b.volume_moved);
        std::fprintf(f, "  %-40s %20.6f %%\n", "continuity error / volume moved", b.error_percent);
        std::fprintf(f, "\nlargest junction imbalances (storage gain - inflow)\n");
        for (const Balance::Junction& x : b.worst) {
            char label[64];
            std::snprintf(label, sizeof label, "junction %d", x.junction);
            line(label, x.imbalance);
        }
    }
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok) {
        std::remove(tmp.c_str());
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace rivnet
