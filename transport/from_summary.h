// The quality run from a summary file alone (`rivnet quality`).
#pragma once

#include <cstdio>
#include <string>

#include "transport/transport.h"

namespace rivnet::summary {
struct Header;
struct Block;
}  // namespace rivnet::summary

namespace rivnet::transport {

Network network_of(const summary::Header& h);
HydroStep step_of(const summary::Block& b, int nj, int nc);

// Carries the scenario through every block of the summary file; `model`
// ("" = none) is the model description whose junction IDs the scenario may
// use. A bad file stops (RunStop) with the file and the line.
Transport run_from_summary(const std::string& summary_path, const std::string& scenario, const std::string& model);

// `rivnet quality [options] SUMRY2.OUT QUALITY.toml`: the exit status.
int quality_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace rivnet::transport
