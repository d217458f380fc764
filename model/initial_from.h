// Initial heads from a previous run: its restart deck, or its NetCDF state
// at a chosen record ([initial] from = "RUN.nc", time = ... or cycle = ...).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"

namespace rivnet {

struct InitialFrom {
    std::string path;                    // the file, as opened
    std::string where;                   // "MODEL.toml, line N" of `from`
    std::optional<double> time;          // seconds on the model clock, or
    std::optional<long> cycle;           // a cycle number; neither: the last record
    std::string time_where;              // the TOML line of time or cycle
    std::string time_text;               // time or cycle as the model gives it
    double reference_days = 10957;       // the model's day 1, 00:00 (days since 1970-01-01)
};

// The heads (1-based by internal junction number) of the state `from` names,
// for a model whose junction IDs are m.junction_id and whose channels have
// the internal ends `ends` (1-based). A NetCDF state also fills
// m.state_heads, so that the run starts with its 32-bit heads exactly.
// Stops the run with the TOML line when the file's network is not the
// model's (by junction IDs, or for a restart deck by junction count and
// channel ends) or when the time or the cycle is not in the file.
std::vector<double> heads_from_state(const InitialFrom& from, ModelRun& m, const std::vector<std::pair<int, int>>& ends);

}  // namespace rivnet
