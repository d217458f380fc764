// One run of the model: its network state, its unit table and its options.
// Every routine of the model takes the Run it works on; several runs can
// live side by side in one process.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/stop.h"
#include "network/state.h"
#include "records/units.h"

namespace rivnet {

// Unit numbers of the fixed files.
inline constexpr int U_SCRATCH = 2;   // "SCRATCH.TMP"
inline constexpr int U_SUMMARY = 4;   // "SUMRY2.OUT"
inline constexpr int U_DECK = 5;      // keyboard, then the input data set
inline constexpr int U_SCREEN = 6;    // screen
inline constexpr int U_DUMP = 8;      // dump file
inline constexpr int U_RESTART = 9;   // "RESTART.OUT"
inline constexpr int U_LISTING = 10;  // listing file
inline constexpr int U_MESSAGES = 19; // "RIVMES.DAT"

// The run's data outputs (results/); all off by default.
struct ResultOptions {
    std::string netcdf;            // NetCDF file of the recorded state ("" = none)
    std::string csv_dir;           // folder of the CSV files ("" = none)
    int record_every = 0;          // cycles between records (0 = the printout schedule)
    std::string reference_date;    // date of the deck's day 1, 00:00 ("" = 2000-01-01, not in the CSV)
    std::string coordinates;       // junction coordinates, CSV junction,x,y ("" = schematic layout)
    std::string crs;               // "EPSG:n" of the coordinates ("" = not given)
    bool keep_series = false;      // keep the recorded series in memory (for a report)
    bool any() const { return !netcdf.empty() || !csv_dir.empty() || keep_series; }
};

struct Options {
    bool quiet = false;            // no screen messages, no screen clearing
    std::string deck;              // input data set given on the command line ("" = dialogue)
    std::string restart_from;      // restart input file ("" = "RESTART.INP")
    std::string message_file;      // resolved "RIVMES.DAT" ("" = look in the current directory)
    std::string work_dir = ".";    // where the fixed files are written
    bool progress = false;         // one-line progress indicator on stderr
    ResultOptions results;         // NetCDF, CSV and the recorder's schedule
    // Test hook: called by RESTRT between the junction and the channel
    // records of the restart deck (a test throws from it to kill the writer).
    std::function<void()> restart_fault;
};

struct Run {
    State s;
    Units io;
    Options opt;
    // Called once per cycle by the cycle loop when set (progress display).
    std::function<void(const Run&)> on_cycle;

    // Path of a fixed file ("SCRATCH.TMP", "SUMRY2.OUT", "RESTART.OUT", ...).
    std::string fixed_file(const std::string& name) const {
        return opt.work_dir == "." ? name : opt.work_dir + "/" + name;
    }
};

}  // namespace rivnet
