// The recorder: the run's state as data, every N cycles.
//
// A recorder watches the run through the per-cycle observer and, on its
// schedule, hands each record (the heads of every junction; the velocities,
// flows, areas and depths of every channel, as the exact 32-bit values of
// the state, with the cycle number and the model time) to its sinks (the
// NetCDF file, the CSV files) and, when asked, keeps the series in memory.
// A run without a recorder pays nothing; with one, a cycle that records
// nothing costs one comparison.
//
// Schedule: the first record is the state the run starts from (cycle
// ICYC1 - 1, before any step). Then, with an interval N > 0, every cycle
// whose number is a multiple of N. With no interval given the records follow
// the listing: every cycle that prints the hydraulic conditions, or every
// cycle when the deck prints nothing; if that would make more than
// `max_records` records, every N-th cycle instead, N being the smallest that
// keeps within the limit.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/run.h"
#include "include/rivnet/balance.h"
#include "results/dates.h"
#include "results/layout.h"

namespace rivnet {

// The network and the run as every record's reader needs them; fixed when
// the recording starts. Tables are 0-based (junction J at element J - 1).
struct RecordedNetwork {
    std::string deck;                 // the input data set
    std::string title1, title2;       // the deck's titles, trailing blanks removed
    std::string version;              // the program's version
    int junctions = 0, channels = 0, boundaries = 0;
    std::vector<std::pair<int, int>> ends;   // channel ends, lower-numbered first
    std::vector<float> surface_area, base_elevation, length, width, roughness;
    NodeLayout layout;
    NetworkNames names;               // IDs, names and stations of a model description
    double start_seconds = 0;         // the deck's start (control card), s from day 1 00:00
    ReferenceDate reference;          // the date of day 1, 00:00
    bool reference_given = false;     // given by the user (else the default 2000-01-01)
    struct Value {
        std::string name;   // the deck's name, with the unit when it has one
        double value;
        bool real;          // a real (else a whole number)
    };
    std::vector<Value> run_control;   // the deck's run-control values
    int interval = 0;                 // cycles between records; 0 = the printout schedule
    std::string schedule;             // the schedule in words
};

// One record: spans over the state's tables, valid during the call only.
struct Frame {
    int cycle = 0;
    double time = 0;   // model time (TIME), s from day 1 00:00
    std::span<const float> head, velocity, flow, area, depth;
};

class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void begin(const RecordedNetwork& net) = 0;
    virtual void record(const Frame& f) = 0;
    // The run has ended: `status` is "completed" or "stopped ...". Called
    // once, also after a stop; must not throw. Returns "" or why the file
    // could not be completed (the run is then not reported as a success).
    virtual std::string finish(const std::string& status, const Balance& balance) noexcept = 0;
};

// The series in memory: record k of junction J at [k * junctions + J - 1],
// of channel N at [k * channels + N - 1].
struct Series {
    int junctions = 0, channels = 0;
    std::vector<int> cycle;
    std::vector<double> time;
    std::vector<float> head, velocity, flow, area, depth;
    std::size_t records() const { return cycle.size(); }
};

struct RecorderOptions {
    int every = 0;              // cycles between records (0 = the printout schedule)
    bool keep_series = false;   // keep every record in memory
    int max_records = 10000;    // limit of the default schedule
};

class Recorder {
public:
    explicit Recorder(RecorderOptions opt = {});
    void add_sink(std::unique_ptr<RecordSink> sink);

    // After the set-up, before the first cycle: fixes the schedule, tells the
    // sinks, records the starting state. `net` comes from describe_run().
    void start(const Run& r, RecordedNetwork net);
    // The per-cycle observer.
    void observe(const Run& r) {
        if (r.s.ICYC >= next_) due(r);
    }
    // Tells the sinks that the run has ended (completed or stopped); "" or
    // the first sink's failure.
    std::string finish(const std::string& status, const Balance& balance) noexcept;

    const RecordedNetwork& network() const { return net_; }
    const Series& series() const { return series_; }
    int interval() const { return net_.interval; }

private:
    void due(const Run& r);
    void write(const Run& r, int cycle);

    RecorderOptions opt_;
    RecordedNetwork net_;
    Series series_;
    std::vector<std::unique_ptr<RecordSink>> sinks_;
    int next_ = 1 << 30;        // first cycle that may be due
    int printed_before_ = 0;    // IPRINT as the last cycle left it
    bool started_ = false, finished_ = false;
};

// The network and run description of a set-up run, with the schematic
// layout (or `layout` when given).
RecordedNetwork describe_run(const Run& r, const std::string& deck);

// Calls `f` after every cycle of the run, after what already observes it.
void observe_cycles(Run& r, std::function<void(const Run&)> f);

}  // namespace rivnet
