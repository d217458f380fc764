// A time series read from a file (SampledSeries; the recorder's is
// another class), and how the step samples it.
//
// The samples are (t_k, v_k), t in seconds on the model clock (from day 1,
// 00:00), strictly increasing. At a stage time t (the 32-bit TIME or THALF
// of the step, taken exactly as a double) the value is
//     v_k + (v_{k+1} - v_k) * (t - t_k) / (t_{k+1} - t_k)   for t_k <= t < t_{k+1},
// evaluated in double precision and rounded once to a 32-bit real; at a
// sample time it is that sample exactly. Before the first or after the last
// sample the series either holds the end value or stops the run, as the
// model chose (`outside = "hold"` or `"refuse"`, the default).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/numeric.h"

namespace rivnet {

class SampledSeries {
public:
    std::string where;                   // "FILE, column NAME" for messages
    std::vector<double> t, v;            // times (s) and values
    bool hold = false;                   // hold the end values outside the samples

    // The value at t seconds (see the banner); stops the run outside the
    // samples unless `hold`.
    real at(double time);

private:
    std::size_t k_ = 0;                  // sample that begins the interval last used
};

// How a CSV file's time column reads.
struct TimeAxis {
    std::string column = "time";
    std::string unit = "h";              // "s", "min", "h", "d", or "date" (ISO 8601, UTC)
    double reference_days = 0;           // the model's day 1, 00:00 as days since 1970-01-01 (for dates)
    bool have_reference = false;
};

// Parsed CSV files, by path, so that many series from one file read it once.
class SeriesFiles {
public:
    // The series of `column` in the CSV file `path` (its header row names the
    // columns); `where` prefixes messages about the request itself.
    std::shared_ptr<SampledSeries> get(const std::string& path, const std::string& column, const TimeAxis& axis,
                                bool hold, double scale, const std::string& where);
    // The series of `variable` in the NetCDF file `path`, at `at` along its
    // second dimension when it has one (a station's name, a node's ID); its
    // times from the time coordinate's units ("hours since 2009-06-01"), on
    // the model's clock from the reference date (2000-01-01 when the model
    // gives none, as the data outputs take it).
    std::shared_ptr<SampledSeries> get_netcdf(const std::string& path, const std::string& variable, const std::string& at,
                                       const TimeAxis& axis, bool hold, double scale, const std::string& where);

private:
    struct Table {
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> rows;   // cells as text
    };
    std::map<std::string, Table> files_;
    const Table& load(const std::string& path, const std::string& where);
};

// Days since 1970-01-01 of an ISO date "YYYY-MM-DD[(T| )HH:MM[:SS]]"; false
// when the text is no such date.
bool parse_iso_date(const std::string& text, double& days);
// The CF time units "<seconds|minutes|hours|days> since YYYY-MM-DD[ HH:MM[:SS]]":
// the unit in seconds and the origin in days since 1970-01-01; false when
// the text is no such units.
bool cf_time_units(const std::string& units, double& unit_seconds, double& origin_days);

}  // namespace rivnet
