// The model description: a TOML file (and the CSV files it names) that the
// program runs directly, beside the card deck.
//
// Reading it (model/read_model.cpp) gives two things: the card images of
// the deck's own part (run control, output, summary, junctions, channels,
// the deck's flow, boundary and wind forms), which the deck readers read as
// they read any deck, and a ModelRun that the run keeps beside its state:
// the IDs and names of junctions and channels, the boundaries, inflows and
// withdrawals given as constants, series or tidal constituents (any number
// of each), and the stations. The step reads the model's boundary heads and
// flows through two hooks (model_boundary_head, add_model_flows); the
// numbers of the step are the deck's.
//
// Numbering: the model names junctions and channels by IDs of the user's
// choosing. Inside, the seaward-boundary junctions come first (in the order
// of the boundaries), then the other junctions in file order; channels keep
// their file order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/series.h"
#include "state/state.h"

namespace rivnet {

struct Run;
struct LinkSet;   // structures/links.h

// One tidal constituent: amplitude (m), phase lag (degrees) and speed
// (degrees per hour).
struct Constituent {
    std::string name;
    double amplitude = 0, phase = 0, speed = 0;
};

// A seaward boundary that is not one of the deck's forms.
struct ModelBoundary {
    enum class Kind { Level, Series, Constituents } kind = Kind::Level;
    int junction = 0;                    // internal junction number (= boundary number)
    double level = 0;                    // Level: the head, m; Constituents: the mean level, m
    std::shared_ptr<SampledSeries> series;      // Series
    std::vector<Constituent> constituents;
    double origin = 0;                   // Constituents: time of phase 0, s on the model clock
};

// An inflow or a withdrawal at a junction: a constant or a series, in m3/s.
struct ModelFlow {
    std::string name;
    int junction = 0;                    // internal junction number
    double sign = 1;                     // +1 withdrawal, -1 inflow (the deck's sense)
    double constant = 0;
    std::shared_ptr<SampledSeries> series;      // when set, the flow is the series times `scale`
    double scale = 1;
};

// A named point whose head, flow and velocity the outputs give.
struct Station {
    std::string name;
    int junction = 0;                    // at a junction (internal number), or
    int channel = 0;                     // along a channel (internal number)
    double fraction = 0;                 // 0 at the channel's `from` end, 1 at its `to` end
};

struct ModelRun {
    std::string path;                    // the TOML file
    int deck_boundaries = 0;             // boundaries 1..this are the deck's forms
    std::vector<ModelBoundary> boundaries;   // boundaries deck_boundaries + 1 .. NSEA, in order
    std::vector<ModelFlow> flows;
    std::vector<int> flow_junctions;     // junctions with a model flow, each once
    std::vector<real> QMODEL;            // QMODEL[J]: model flow drawn from J this cycle, m3/s (1-based)

    // Junction and channel IDs and names, 1-based by internal number.
    std::vector<std::string> junction_id, junction_name, channel_id, channel_name;
    // The user's `from` junction of each channel (internal number): flows
    // and velocities the stations give are positive from it to `to`.
    std::vector<int> channel_from;
    std::vector<Station> stations;
    bool has_xy = false;
    std::vector<double> x, y;            // junction coordinates (1-based)
    std::string crs;                     // "EPSG:n" of the coordinates
    std::string reference_date;          // date of day 1, 00:00 ("" = not given)
    // Structures, tabulated sections and storage junctions (null: none).
    std::shared_ptr<LinkSet> links;
    // [wind] series: speed (m/s) and direction (degrees) in place of the
    // deck's wind table (null when the model gives none; model/wind.cpp).
    std::shared_ptr<SampledSeries> wind_speed, wind_direction;
    std::size_t wind_cursor[2] = {0, 0};  // sample that begins the interval last used
    // Initial heads taken from a previous run's NetCDF state (1-based, as
    // the file holds them; empty otherwise): the junctions start with these
    // 32-bit heads exactly (model/initial_state.cpp).
    std::vector<real> state_heads;
    // Where each field of the generated cards came from: per card line
    // (0-based), the columns of each field and its place in the model
    // ("FILE, line N" of the TOML, or "FILE, row N, column C (KEY)" of a CSV).
    struct CardField {
        int col1 = 0, col2 = 0;
        std::string where;
    };
    std::vector<std::vector<CardField>> card_fields;

    // Junction number of an ID (0 = none).
    int junction_of(const std::string& id) const;
};

// A message naming a line (and columns) of the model's generated cards,
// "PATH, line N[, columns A-B (DESC)]: ...", named instead by the place in
// the model that gave the value: "FILE, line N: ..." of the TOML or the CSV
// (a CSV's row N is its line N). Other messages are returned as they are.
std::string model_message(const ModelRun& m, const std::string& message);
// The place in the model of column `col` (0: the card as a whole) of line
// `line` of the generated cards: `file` and its line `origin` (0 = none);
// false when the cards have no such line.
bool model_card_place(const ModelRun& m, int line, int col, std::string& file, int& origin);
// "junction 3", "channels 1-4, 7", "JUNCTION     3" in a message, named by
// the model's IDs instead: junction "361", channels "a", "b", ... .
std::string model_ids(const ModelRun& m, const std::string& text);

// True when `path` names a model description (ends in ".toml").
bool is_model_path(const std::string& path);

// Reads the model description at `path`: returns the deck text of its card
// part and fills `model`. A bad model stops the run (Exit::InputError) with
// a message naming the file and the TOML line, or the CSV row and column.
std::string read_model(const std::string& path, ModelRun& model);

// Opens the model description at `path` as the run's input data set: the
// card part on the deck unit, the rest kept in r.model; the capacities
// follow the model's network. Returns false when the file does not exist.
bool open_model(Run& r, const std::string& path);

// Boundaries 1..this are the deck's forms.
int model_deck_boundaries(const Run& r);
// After the deck's boundary group: the model's boundaries follow the deck's
// (NSEA counts both).
void add_model_boundaries(Run& r);
// When the continuity account starts: the model's flow junctions join it.
void balance_model_flows(Run& r);
// Head of model boundary i (> deck_boundaries) at t seconds.
real model_boundary_head(Run& r, int i, real t);
// Adds the model's flows at TIME to QINOUT.
void add_model_flows(Run& r);
// The wind of a model's [wind] series at TIME, as the deck's wind table
// gives it: speed (m/s) and direction (radians); false when the model has
// no wind series (the deck's table, if any, then applies).
bool model_wind(Run& r, real time, real& speed, real& direction);
// After the junction cards are read: the heads of a previous run's state,
// exactly (nothing when the model takes none).
void set_model_state_heads(Run& r);

}  // namespace rivnet
