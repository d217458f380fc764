// The recorder's sinks: the NetCDF file and the CSV files.
#pragma once

#include <memory>
#include <string>

#include "results/recorder.h"

namespace rivnet {

// Writes every record to a NetCDF file (results/netcdf_file.h), synced after the
// first record, then about once a second of wall time (at the end of a chunk,
// within two seconds) and at the end.
std::unique_ptr<RecordSink> netcdf_sink(const std::string& path);

// Writes heads.csv, velocities.csv and flows.csv in `dir` (created when
// missing): one line per record, whole lines written about once a second.
std::unique_ptr<RecordSink> csv_sink(const std::string& dir);

// Appends a header field as the CSV files quote it: in double quotes (inner
// quotes doubled) when it holds a comma, a quote or a line break.
void csv_header_field(std::string& b, const std::string& t);

}  // namespace rivnet
