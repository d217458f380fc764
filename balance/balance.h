// The continuity balance of a run: drawn from the account that the cycle
// loop keeps in the run's state (hydraulics/continuity.h), and written as the
// balance file and the report page's table.
#pragma once

#include <string>
#include <vector>

#include "model/names.h"
#include "rivnet/balance.h"
#include "state/state.h"

namespace rivnet {

struct Run;

// The balance so far (up to the last accounted cycle).
Balance balance_of(const State& s);

// The figures of a balance as the balance file and the report page show
// them, section by section: each row a label and a value printed with
// `decimals` decimals in `unit` ("m3" or "%").
struct BalanceRow {
    std::string label;
    double value = 0;
    int decimals = 3;
    const char* unit = "m3";
};
struct BalanceSection {
    std::string heading;   // "" for a section without one
    std::vector<BalanceRow> rows;
};
// Nothing when no cycle was computed. A model description's junctions are
// labelled by their IDs (`names`; a deck's by number).
std::vector<BalanceSection> balance_sections(const Balance& b, const State& s, const NetworkNames& names = {});

// NAME.BAL for a listing NAME.OUT (any other name gets ".BAL" added).
std::string balance_file_name(const std::string& listing);

// Writes the balance as a text file, replacing `path` only when complete.
// `status` is "completed" or "stopped at cycle n: message". Returns "" or
// why it cannot be written ("No space left on device"; any earlier file is
// then left as it was).
std::string write_balance_file(const std::string& path, const Balance& b, const State& s,
                               const std::string& deck, const std::string& status,
                               const NetworkNames& names = {});

// "completed", or "stopped at cycle n: <first line of the message>": the
// status line of the files of a run's end.
std::string run_status(bool completed, int cycle, const std::string& message);

// Writes NAME.BAL for the listing NAME.OUT of a run that ended (`completed`
// or not, with `message`); "" or the message of the failure.
std::string write_run_balance(const Run& r, const std::string& listing, const std::string& deck,
                              bool completed, const std::string& message);

// The cycle a run's end files name: the last the run computed, at least the
// first of the run (a completed run whose files of the end failed stopped
// after its last cycle).
int ended_cycle(const State& s);

}  // namespace rivnet
