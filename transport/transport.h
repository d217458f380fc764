// The water-quality transport model: constituents carried through the
// network on the hydraulics of the summary file "SUMRY2.OUT".
//
// Every junction is a segment. A quality time step is NODYN hydraulic
// cycles; its hydraulics are the summary's block: the segment volumes at its
// start (VOL), the net flow drawn from each junction (QJAVG), the segment
// depth (SEGDEP) and each channel's flow averaged over the step (QAVG), all
// as the summary file holds them (the same run rounds them as the text file
// does). The same values, from the run or read back from the file, give the
// same concentrations bit for bit.
//
// Concentrations live at the segments; each channel carries mass between its
// two end segments by advection (upwind, or a flux-limited higher-order
// face value) and by dispersion (E = D * A / L, A the channel's width times
// the mean depth of its ends). A structure of the model description (a
// weir, gate, orifice, culvert or pump) is a channel of the summary (its
// stub, 1000 m by 1 m by 1 m) whose averaged flow is the structure's own:
// it carries that flow at the concentration of the segment the water comes
// from (upwind in either scheme: the water that passes a structure is the
// water on its upstream side) and disperses nothing. Only the model
// description tells a structure from a channel of the same shape. The junctions listed as sea boundaries hold
// no storage: on the flood the sea's concentration flows in from them, on
// the ebb the water leaves at the concentration of the segment it comes
// from. A junction's net inflow carries the inflow concentration given for
// it, a net withdrawal takes the segment's own concentration.
//
// Mass is the state: each segment's mass is carried in double precision and
// every channel's flux leaves one segment exactly as it enters the other, so
// a conservative constituent keeps its mass to double rounding. The volume
// of a segment through a step goes linearly from the summary's VOL at its
// start to VOL + dt * (inflow - outflow) at its end (continuity with the
// averaged flows); the next step starts from the summary's next VOL.
// Concentrations are reported as 32-bit reals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "results/layout.h"

namespace rivnet {
struct ModelRun;
}

namespace rivnet::transport {

// The network as the summary header gives it (1-based tables).
struct Network {
    int nj = 0, nc = 0;
    float delt = 0;          // hydraulic time step, s
    int nodyn = 0;           // cycles per quality time step
    float tzero = 0;         // starting time of the run, s
    // The run's clock: the model time (s from day 1, 00:00) at a cycle. A
    // fresh run's clock reads tzero at cycle 0, a restart run's at the cycle
    // it continues from (clock_cycle).
    int clock_cycle = 0;
    double time_at(int cycle) const {
        return static_cast<double>(tzero) + static_cast<double>(cycle - clock_cycle) * static_cast<double>(delt);
    }
    std::vector<float> clen, width;   // per channel
    std::vector<int> jend1, jend2;    // per channel
    std::vector<float> surf;          // per junction
    // Per channel (1-based): 1 where the channel is a structure's stub
    // (the model description says so); empty: no structures.
    std::vector<char> structure;
    bool is_structure(int n) const { return !structure.empty() && structure[static_cast<std::size_t>(n)] != 0; }
    int structures() const;
    // A model description's junction and channel IDs and names, and its
    // junction coordinates, for the NetCDF file (empty: numbers and a
    // schematic layout).
    NetworkNames names;
    NodeLayout coords;
    bool has_coords = false;
};

// Takes the model's IDs, names and coordinates into the network's labels.
void label_with_model(Network& n, const ModelRun& m);

// Marks the channels that are the model's structures (none without them).
void take_structures(Network& n, const ModelRun& m);

// The hydraulics of one quality time step (1-based tables).
struct HydroStep {
    int cycle = 0;                            // cycle at the start of the step
    std::vector<float> vol, qj, segdep;       // per junction
    std::vector<float> qavg;                  // per channel
};

// A concentration given as a constant or a series (hours on the run clock).
struct SeriesRef;                             // a series of the model's CSV reader (scenario.cpp)
struct Value {
    float constant = 0;
    std::shared_ptr<SeriesRef> series;        // null: the constant
    std::string where;                        // "FILE, line N" of the TOML
    double at(double seconds) const { return series ? series_at(seconds) : constant; }

private:
    double series_at(double seconds) const;
};

struct Constituent {
    std::string name;                         // as the user gives it ("salinity", "dye", "age")
    std::string units;                        // "1e-3" (psu), "kg m-3", "days"...
    std::string standard_name;                // CF standard name, "" = none
    std::string long_name;
    double decay_per_day = 0;                 // first-order rate at 20 C (negative = growth)
    double theta = 1;                         // temperature factor: k = k20 * theta^(T - 20)
    double growth_per_day = 0;                // zero-order source (1 for a water-age clock, in days)
    float initial = 0;                        // uniform initial concentration
    std::vector<float> initial_at;            // per junction (1-based), empty = uniform
    float inflow = 0;                         // concentration of an inflow without its own
    std::string where;                        // "FILE, line N"
};

struct SeaBoundary {
    int junction = 0;
    std::vector<Value> concentration;         // per constituent
    std::string where;
};

struct Inflow {
    int junction = 0;
    std::vector<Value> concentration;         // per constituent
    std::string where;
};

enum class Scheme { Upwind, Limited };

// The state at the end of a previous quality run (its NAME.QSTATE file),
// from which a later run starts ([initial] from): each segment's mass and
// volume, and what each sea boundary showed, exactly as that run held them.
struct CarriedState {
    std::string path, where;                  // the file, and "FILE, line N" of `from`
    int cycle = -1;                           // the cycle the state holds at
    double time = 0;                          // its model time, s from day 1 00:00
    std::vector<double> volume;               // per junction (1-based)
    std::vector<char> sea;                    // per junction: a sea boundary there (no mass)
    std::vector<std::vector<double>> mass, shown;   // [constituent][junction]: mass; concentration shown
};

// What QUALITY.toml describes (scenario.cpp reads it).
struct Scenario {
    std::string path;                         // the QUALITY.toml
    std::string title;
    std::vector<Constituent> constituents;
    Scheme scheme = Scheme::Upwind;
    double dispersion = 0;                    // default coefficient, m2/s
    std::vector<double> dispersion_at;        // per channel (1-based), < 0 = the default
    double temperature = 20;                  // C, for the temperature factor
    Value temperature_series;                 // a series of the temperature (C); no series: the constant
    std::vector<SeaBoundary> sea;
    std::vector<Inflow> inflows;
    int record_every = 1;                     // quality steps between records
    std::string netcdf;                       // "" = none
    std::string csv_dir;                      // "" = none
    std::string initial_file;                 // per-junction initial concentrations (CSV), "" = none
    std::shared_ptr<const CarriedState> carried;  // the state of a previous run to start from (null: none)
};

// The mass account of one constituent over the run, in double precision.
struct MassBalance {
    double initial = 0;                       // mass in storage at the start
    double storage = 0;                       // mass in storage now
    std::vector<double> sea_in, sea_out;      // per boundary (index into Scenario::sea)
    double inflow = 0, withdrawn = 0, decayed = 0, produced = 0;
    // storage - initial - (in - out + produced - decayed)
    double error() const;
    double error_relative() const;            // error over the largest mass term
};

// One record of concentrations (32-bit, per constituent, per junction 1-based).
struct Record {
    int cycle = 0;
    double time = 0;                          // s on the run clock
    std::vector<std::vector<float>> c;        // [constituent][junction]
};

class Transport {
public:
    Transport(Network net, Scenario sc);

    // One quality time step on the given hydraulics.
    void step(const HydroStep& h);

    const Network& network() const { return net_; }
    const Scenario& scenario() const { return sc_; }
    const std::vector<MassBalance>& balance() const { return bal_; }
    const std::vector<Record>& records() const { return records_; }
    // Concentration of constituent k at junction j now, as a 32-bit real.
    float concentration(int k, int j) const;
    // The state now, exactly: the mass of a segment (0 at a sea boundary),
    // its volume, the concentration it shows (a sea boundary's: the sea's or
    // what leaves through it).
    double mass(int k, int j) const { return mass_[k][j]; }
    double volume(int j) const { return vol_now_[j]; }
    double shown(int k, int j) const;
    bool is_sea(int j) const { return is_sea_[j] != 0; }

    long steps = 0;                           // quality steps taken
    long substeps = 0;                        // sub-steps taken in all
    int most_substeps = 0;                    // the most in one step
    int most_substeps_cycle = 0;              // the step (its first cycle) that took them
    double largest_courant = 0;               // the largest segment Courant number of a step
    double largest_volume_gap = 0;            // largest |continuity volume - summary volume| / volume
    int first_cycle = -1, last_cycle = -1;    // cycles the quality run covers
    bool started() const { return first_cycle >= 0; }

    // What a snapshot of the run keeps of the transport (its state, and how
    // many records it had), and the way back to it: the records after it
    // are forgotten, so that a run through a restore carries on as a clean
    // run would.
    struct Kept;
    std::shared_ptr<const Kept> keep() const;
    void restore(const Kept& k);

private:
    void start(const HydroStep& h);
    void carry_on(const CarriedState& from, int cycle);
    void record(int cycle);
    double time_of(int cycle) const;

    Network net_;
    Scenario sc_;
    std::vector<char> is_sea_;                // per junction
    std::vector<int> sea_index_;              // per junction: index into sc_.sea, -1 none
    std::vector<int> inflow_index_;           // per junction: index into sc_.inflows, -1 none
    std::vector<std::vector<int>> touching_;  // per junction: channels that end there
    std::vector<std::vector<double>> mass_;   // [constituent][junction]
    std::vector<std::vector<double>> sea_conc_;   // [constituent][junction]: what a sea junction shows
    std::vector<double> vol_now_;             // volume of each segment now
    std::vector<MassBalance> bal_;
    std::vector<Record> records_;
    bool have_prev_ = false;
};

// Reads QUALITY.toml against a network of nj junctions and nc channels;
// `junction_of` maps a junction ID to its number (0 = unknown; null: numbers
// only). A bad file stops the run (Exit::InputError) naming the file and line.
Scenario read_scenario(const std::string& path, int nj, int nc,
                       int (*junction_of)(const void*, const std::string&), const void* ctx);

// Checks that every series covers [t0, t1] (s); stops the run naming the
// file, the line and the series' end otherwise.
void check_series_span(const Scenario& sc, double t0, double t1);

// The files of a quality run: the listing NAME.QOUT, the mass balance
// NAME.QBAL and the state at the end NAME.QSTATE (NAME = the QUALITY.toml's
// name without its extension) in
// `out_dir`, and the NetCDF and CSV files the scenario names. `source`
// says where the hydraulics came from. Returns "" or why a file could not
// be written.
std::string write_quality_files(const Transport& t, const std::string& out_dir, const std::string& source,
                                const std::string& netcdf_override = "", const std::string& csv_override = "");

// The state file NAME.QSTATE of a quality run's end (transport/state.cpp):
// the text, and its reading into a scenario's carried state ([initial] from
// at `where`) for a network of nj junctions. A file that does not fit stops
// the run naming it and its row.
std::string state_file(const Transport& t);
std::shared_ptr<const CarriedState> read_state(const std::string& path, const std::string& where, int nj,
                                               const std::vector<Constituent>& constituents);

// A value as the text summary file holds it: written as Fw.d and read back.
float as_text_field(float v, int w, int d);

}  // namespace rivnet::transport
