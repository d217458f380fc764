// What a summary file must hold before it becomes a NetCDF file: channel
// ends that name junctions of the network (the mesh's edge_nodes), and a
// time step and starting time from which every record's time is a number
// of seconds that decodes as a date. The reader takes any such values (they
// are what the file says); the conversion refuses them, naming the place.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/summary_reader.h"

namespace rivnet::summary {

// The latest starting time a control card can give: 99999 days, in seconds.
inline constexpr double NETCDF_TZERO_LIMIT = 99999.0 * 86400.0;

// The place of the header's record of channel n (1-based): its line in a
// text file, its record in a binary one.
inline std::string channel_place(const Summary& s, long long n) {
    return s.binary ? "record H2 of channel " + std::to_string(n)
                    : "line " + std::to_string(n + 1) + " (record H2 of channel " + std::to_string(n) + ")";
}

inline void check_for_netcdf(const Summary& s, const std::string& name) {
    const Header& h = s.header;
    const std::string h1 = s.binary ? "record H1" : "line 1 (record H1)";
    auto shown = [](double v) {
        if (std::isnan(v)) return std::string("nan");
        if (std::isinf(v)) return std::string(v > 0 ? "inf" : "-inf");
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.7g", v);
        return std::string(buf);
    };
    if (!(std::isfinite(h.DELT) && h.DELT > 0))
        throw FormatError(name + ", " + h1 + ": DELT is " + shown(h.DELT) +
                          "; the time of every record needs a time step of seconds above 0");
    if (!(std::fabs(static_cast<double>(h.TZERO)) <= NETCDF_TZERO_LIMIT))
        throw FormatError(name + ", " + h1 + ": TZERO is " + shown(h.TZERO) +
                          " s; a starting time lies within 99999 days of day 1 00:00");
    for (long long n = 1; n <= static_cast<long long>(h.channels.size()); ++n) {
        const Channel& c = h.channels[n - 1];
        const int ends[2] = {c.JEND1, c.JEND2};
        for (int k = 0; k < 2; ++k)
            if (ends[k] < 1 || ends[k] > h.NJ)
                throw FormatError(name + ", " + channel_place(s, n) + ": JEND(N," + std::to_string(k + 1) +
                                  ") is " + std::to_string(ends[k]) + "; the network's junctions are 1 to " +
                                  std::to_string(h.NJ));
    }
}

}  // namespace rivnet::summary
