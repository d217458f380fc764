// The continuity balance drawn from the account, and the balance file.
#include "balance/balance.h"

#include "model/names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "records/atomic_file.h"
#include "run/run.h"

namespace rivnet {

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
        const bool varies = !b.surface_varies.empty() && b.surface_varies[static_cast<std::size_t>(j)];
        const double g = varies ? b.surface_gain[static_cast<std::size_t>(j)]
                                : static_cast<double>(s.SURF[j]) *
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
    for (const State::Continuity::ListEnd& e : b.list_ends) out.list_ends.push_back({e.channel, e.junction, e.volume});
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

std::vector<BalanceSection> balance_sections(const Balance& b, const State& s, const NetworkNames& names) {
    if (!b.started) return {};
    std::vector<BalanceSection> out(4);
    auto J = [&](int j) { return junction_label(names, j); };
    out[0].heading = names.empty() ? "storage: the water held by junctions " + std::to_string(s.JFIRST) + " to " +
                                         std::to_string(s.NJ)
                                   : "storage: the water held by the " + std::to_string(s.NJ - s.JFIRST + 1) +
                                         " junctions that are not seaward boundaries";
    out[0].rows = {{"initial storage", b.initial_storage},
                   {"final storage", b.final_storage},
                   {"storage gain", b.final_storage - b.initial_storage}};
    out[1].heading = "inflows (+) and withdrawals (-)";
    out[1].rows = {{"constant flows in", b.constant_inflow},
                   {"constant flows out", 0.0 - b.constant_withdrawal},
                   {"variable flows in", b.variable_inflow},
                   {"variable flows out", 0.0 - b.variable_withdrawal}};
    for (const Balance::Boundary& x : b.boundaries)
        out[1].rows.push_back({"seaward boundary at junction " + J(x.junction), x.inflow});
    if (!b.list_ends.empty()) {
        double q = 0;
        for (const Balance::ListEnd& e : b.list_ends) q += e.inflow;
        out[1].rows.push_back({"channel ends outside the junction lists", q});
    }
    out[1].rows.push_back({"net inflow", b.net_inflow()});
    out[2].rows = {{"continuity error (gain - net inflow)", b.error},
                   {"volume moved across the network's edge", b.volume_moved},
                   {"continuity error / volume moved", b.error_percent, 6, "%"}};
    if (!b.list_ends.empty()) {
        BalanceSection ends;
        ends.heading = "channel ends outside the junction lists: the junction's card does not list the channel "
                       "(or lists it twice), so its flow there leaves or enters the network (+ in)";
        for (const Balance::ListEnd& e : b.list_ends)
            ends.rows.push_back({"channel " + channel_label(names, e.channel) + " at junction " + J(e.junction),
                                 e.inflow});
        out.insert(out.begin() + 3, std::move(ends));
    }
    out[out.size() - 1].heading = "largest junction imbalances (storage gain - inflow)";
    for (const Balance::Junction& x : b.worst)
        out.back().rows.push_back({"junction " + J(x.junction), x.imbalance});
    return out;
}

std::string write_balance_file(const std::string& path, const Balance& b, const State& s,
                               const std::string& deck, const std::string& status, const NetworkNames& names) {
    std::string text;
    auto put = [&text](const char* fmt, auto... v) {
        char line[512];
        const int n = std::snprintf(line, sizeof line, fmt, v...);
        if (n > 0) text.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
    };
    text += "CONTINUITY BALANCE\n";
    text += title_text(s.TITLE1) + "\n" + title_text(s.TITLE2) + "\n";
    text += "deck      " + std::filesystem::path(deck).filename().string() + "\n";
    text += "status    " + status + "\n";
    if (!b.started) {
        text += "no cycle was computed\n";
    } else {
        put("cycles    %d to %d (%d cycles, %.0f s)\n", b.first_cycle, b.last_cycle,
            b.last_cycle - b.first_cycle + 1, b.seconds);
        for (const BalanceSection& sec : balance_sections(b, s, names)) {
            text += "\n" + sec.heading + (sec.heading.empty() ? "" : "\n");
            for (const BalanceRow& row : sec.rows)
                put("  %-40s %20.*f %s\n", row.label.c_str(), row.decimals, row.value, row.unit);
        }
    }
    // A new file of its own beside `path` (never a link planted there),
    // renamed into place when complete.
    return replace_file(path, text);
}

std::string run_status(bool completed, int cycle, const std::string& message) {
    if (completed) return "completed";
    std::string first = message.substr(0, message.find('\n'));
    while (!first.empty() && (first.back() == ' ' || first.back() == '\r')) first.pop_back();
    const std::size_t lead = first.find_first_not_of(' ');
    first = lead == std::string::npos ? std::string() : first.substr(lead);
    return "stopped at cycle " + std::to_string(cycle) + (first.empty() ? "" : ": " + first);
}

int ended_cycle(const State& s) { return std::max(std::min(s.ICYC, s.NCYC), s.ICYC1); }

std::string write_run_balance(const Run& r, const std::string& listing, const std::string& deck,
                              bool completed, const std::string& message) {
    const std::string path = balance_file_name(listing);
    const State& s = r.s;
    try {
        const std::string why = write_balance_file(path, balance_of(s), s, deck,
                                                   run_status(completed, ended_cycle(s), message), model_names(r));
        if (!why.empty()) return "rivnet: cannot write the balance file " + path + " (" + why + ")";
    } catch (const std::exception& e) {
        return std::string("rivnet: cannot write the balance file ") + path + ": " + e.what();
    }
    return {};
}

}  // namespace rivnet
