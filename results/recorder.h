// The recorder: the run's state as data, every N cycles. The one recorder of
// the program: the NetCDF file, the CSV files, the run report page and
// Python's Simulation.record() are its sinks.
//
// A recorder watches the run through the per-cycle observer and, on its
// schedule, hands each record (the heads and volumes of every junction; the
// velocities, flows, areas and depths of every channel, as the exact 32-bit
// values of the state, with the cycle number and the model time) to its
// sinks. A run without a recorder pays nothing; with one, a cycle that
// records nothing costs one comparison.
//
// A restore goes back: the recorder forgets every record after the cycle
// restored, and each sink forgets them too (a file is cut back, the page's
// thinned series is put back as the snapshot kept it), so that what a run
// through a restore records is what a clean run records, record for record.
// The series kept in memory (SeriesSink) may be read from another thread
// while the run steps: each read is a copy taken under the sink's lock.
//
// Schedule: the first record is the state the run starts from (cycle
// ICYC1 - 1, before any step). Then, with an interval N > 0, every cycle
// whose number is a multiple of N. With no interval given the records follow
// the listing: every cycle that prints the hydraulic conditions, or every
// cycle when the deck prints nothing; if that would make more than
// `max_records` records, every N-th cycle instead, N being the smallest that
// keeps within the limit. A deck that prints nothing is also kept within a
// number of values (RecorderOptions::max_values): a large network is
// recorded every N-th cycle so that writing its records costs about a tenth
// of the run at most, however large it is.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "run/run.h"
#include "rivnet/balance.h"
#include "results/dates.h"
#include "results/layout.h"

namespace rivnet {

class ComputedSeries;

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
    float time_step = 0;              // DELT, s
    // Series at the junctions that another part of the run computes on a
    // schedule of its own (the constituents of a quality run): empty = none.
    struct Computed {
        std::string name, units, standard_name, long_name;
    };
    std::vector<Computed> computed;
    std::string computed_schedule;    // when they are computed, in words
    std::shared_ptr<const ComputedSeries> computed_by;   // what computes them
};

// One record: spans over the state's tables, valid during the call only.
struct Frame {
    int cycle = 0;
    double time = 0;   // model time (TIME), s from day 1 00:00
    std::span<const float> head, volume, velocity, flow, area, depth;
};

// What computes the series RecordedNetwork::computed names, on a schedule
// of its own that may lag behind the records (a quality run takes its steps
// when the summary writer hands it a period's blocks): a sink asks for the
// values of a record's cycle until they are known.
class ComputedSeries {
public:
    virtual ~ComputedSeries() = default;
    // The series, and when they are computed in words; fixed once the run is set up.
    virtual std::vector<RecordedNetwork::Computed> describe() const = 0;
    virtual std::string schedule() const = 0;
    static constexpr int NOT_YET = -2, NONE = -1;
    // The values that hold at `cycle` (those of the latest step at or
    // before it): fills out[k] (one value per junction) for series k and
    // returns the cycle they come from; NONE: there are none for that cycle;
    // NOT_YET: not known yet (`final`: the run has ended, every value is known).
    virtual int at(int cycle, bool final, std::vector<std::vector<float>>& out) const = 0;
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
    // What a snapshot keeps of the sink beyond its number of records (null:
    // nothing; a sink whose records cannot simply be cut keeps its state).
    virtual std::shared_ptr<const void> keep() const { return nullptr; }
    // A restore: the sink keeps its first `records` records only; `kept` is
    // what keep() gave at the snapshot, or null when the sink began later.
    virtual void rewind(std::size_t records, const void* kept) = 0;
};

// Series in memory: record k of point i (the i-th of `junctions` or
// `channels`, deck numbers) at [k * points + i]. A quantity not kept is empty.
struct RecordedSeries {
    std::vector<int> junctions, channels;
    std::vector<int> cycle;
    std::vector<double> time;
    std::vector<float> head, volume, velocity, flow, area, depth;
    std::size_t records() const { return cycle.size(); }
};

// The quantities a SeriesSink keeps.
enum Quantity : unsigned {
    Q_HEAD = 1, Q_VOLUME = 2, Q_VELOCITY = 4, Q_FLOW = 8, Q_AREA = 16, Q_DEPTH = 32,
    Q_ALL = 63,
};

// The records in memory, readable from any thread while the run goes on.
class SeriesSink : public RecordSink {
public:
    // Points by deck number (empty: every junction, every channel).
    SeriesSink(std::vector<int> junctions, std::vector<int> channels, unsigned quantities);
    void begin(const RecordedNetwork& net) override;
    void record(const Frame& f) override;
    std::string finish(const std::string&, const Balance&) noexcept override { return {}; }
    void rewind(std::size_t records, const void* kept) override;

    // A copy of everything recorded so far, taken at once.
    RecordedSeries copy() const;
    std::size_t records() const;
    unsigned quantities() const { return quantities_; }

private:
    mutable std::mutex m_;
    RecordedSeries s_;
    unsigned quantities_;
};

// The series computed elsewhere in the run (RecordedNetwork::computed) at
// each record, in memory: record k of series s at junction i (the i-th of
// `junctions`, deck numbers) at values[s][k * junctions + i], and the cycle
// its values come from (NaN: none, or not known yet). Filled as the values
// become known; readable from any thread.
struct ComputedRecords {
    std::vector<RecordedNetwork::Computed> series;
    std::vector<int> junctions;
    std::vector<float> from_cycle;
    std::vector<std::vector<float>> values;
    std::size_t records() const { return from_cycle.size(); }
};

class ComputedSink : public RecordSink {
public:
    explicit ComputedSink(std::vector<int> junctions);   // empty: every junction
    void begin(const RecordedNetwork& net) override;
    void record(const Frame& f) override;
    std::string finish(const std::string&, const Balance&) noexcept override;
    void rewind(std::size_t records, const void* kept) override;
    ComputedRecords copy() const;

private:
    void fill(bool final);
    mutable std::mutex m_;
    ComputedRecords c_;
    std::shared_ptr<const ComputedSeries> source_;
    std::vector<std::pair<std::size_t, int>> waiting_;   // records (index, cycle) not yet known
    std::vector<std::vector<float>> scratch_;            // one record of every junction
};

struct RecorderOptions {
    int every = 0;              // cycles between records (0 = the printout schedule)
    bool keep_series = false;   // keep every record in memory (a SeriesSink of everything)
    int max_records = 10000;    // limit of the default schedule
    // A deck that prints nothing: the default schedule also keeps the values
    // recorded (2 NJ + 4 NC a record) to at most the larger of `max_values`
    // and one for every `steps_per_value` junction or channel steps of the
    // run, so that recording costs a bounded fraction of the run (0: no limit).
    long max_values = 1L << 21;
    int steps_per_value = 24;
    // The state when the recording starts is the first record, whatever its
    // cycle (the command line's outputs); false: only a cycle on the schedule
    // is recorded (Python's record()).
    bool record_start = true;
};

class Recorder {
public:
    explicit Recorder(RecorderOptions opt = {});
    void add_sink(std::shared_ptr<RecordSink> sink);
    // Series computed elsewhere in the run, recorded with every record
    // (before start()); the sinks see it in begin().
    void add_computed(std::shared_ptr<const ComputedSeries> c) { computed_ = std::move(c); }

    // After the set-up (or at any cycle between steps): fixes the schedule,
    // tells the sinks, records the current state. `net` comes from
    // describe_run().
    void start(const Run& r, RecordedNetwork net);
    // The per-cycle observer.
    void observe(const Run& r) {
        if (r.s.ICYC >= next_ && !stopped_) due(r);
    }
    // Records nothing more (what was recorded is kept).
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }
    // Tells the sinks that the run has ended (completed or stopped); "" or
    // the first sink's failure.
    std::string finish(const std::string& status, const Balance& balance) noexcept;

    // What a snapshot keeps (the sinks' own), and the restore of the run
    // `r` to `cycle`: the records after it are forgotten.
    std::shared_ptr<const void> keep() const;
    void restore(const Run& r, int cycle, const void* kept);

    const RecordedNetwork& network() const { return net_; }
    // The series kept in memory (keep_series), copied.
    RecordedSeries series() const;
    int interval() const { return net_.interval; }
    const std::vector<int>& cycles() const { return cycles_; }

private:
    void due(const Run& r);
    void write(const Run& r, int cycle);
    void schedule_after(const Run& r, int cycle);

    RecorderOptions opt_;
    RecordedNetwork net_;
    std::shared_ptr<SeriesSink> series_;
    std::vector<std::shared_ptr<RecordSink>> sinks_;
    std::shared_ptr<const ComputedSeries> computed_;
    std::vector<int> cycles_;   // the cycle of each record
    int next_ = 1 << 30;        // first cycle that may be due
    bool started_ = false, finished_ = false;
    std::atomic<bool> stopped_{false};   // set from any thread
};

// The network and run description of a set-up run, with the schematic
// layout.
RecordedNetwork describe_run(const Run& r, const std::string& deck);

// Calls `f` after every cycle of the run, after what already observes it.
void observe_cycles(Run& r, std::function<void(const Run&)> f);

}  // namespace rivnet
