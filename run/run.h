// One run of the model: its network state, its unit table and its options.
// Every routine of the model takes the Run it works on; several runs can
// live side by side in one process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/observer_list.h"
#include "engine/stop.h"
#include "state/state.h"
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

// A restart deck written by a model run with structures, section tables or
// storage junctions carries this in columns 41-73 of its third record (the
// time and cycle keep columns 1-15): its channel records hold the card
// part's stubs and rectangles, which a card deck would run as channels, so
// a run that reads it as its restart input refuses it. A deck of any other
// run leaves those columns blank.
inline constexpr std::string_view RESTART_LINKS_MARK = "MODEL LINKS: NO CARD DECK RESTART";

struct Options {
    bool quiet = false;            // no screen messages, no screen clearing
    std::string deck;              // input data set given on the command line ("" = dialogue)
    std::string restart_from;      // restart input file ("" = "RESTART.INP")
    bool restart_from_named = false;   // the user named it: a deck that is no restart run is refused
    std::string message_file;      // resolved "RIVMES.DAT" ("" = the built-in texts)
    std::string work_dir = ".";    // where the fixed files are written
    std::string input_dir;         // relative deck names are taken here ("" = work_dir)
    std::string out_dir;           // folder of the listing and the dump ("" = beside the deck)
    bool progress = false;         // one-line progress indicator on stderr
    bool write_restart = true;     // write RESTART.OUT when the run completes
    // The run's own files (the listing, the dump, SCRATCH.TMP, SUMRY2.OUT,
    // NAME.BAL, RESTART.OUT); false: none of them, with the same state. The
    // listing's and the dump's records are then neither formatted nor kept.
    bool write_files = true;
    bool clear_screen = true;      // CLRSCR writes its sequence (off in batch runs to a file or pipe)
    bool batch_console = false;    // a batch run that is not quiet shows a short header and, at the
                                   // end, its status and the files it wrote instead of the screens
    // A flag the run obeys as its own interrupt_signal: the program's signal
    // handlers set it (it lives as long as the process).
    const std::atomic<int>* interrupt_source = nullptr;
    // Capacity of the network tables for this run: the most junctions and
    // channels a deck may have (0 = MAXJ and MAXC, 200 each; at most
    // MAX_CAPACITY). The tables grow with the deck's network, not with the
    // capacity.
    int max_junctions = 0;
    int max_channels = 0;
    // Strict: refuse, as a bad card, what the set-up otherwise runs with a
    // warning (channel lists that disagree with the channel ends) and a
    // surface area, base elevation, length, width, direction or roughness
    // that the restart deck can hold only in another form than its card's.
    bool strict = false;
    // Where the run's warnings and notes go, one line each (null = nowhere).
    std::FILE* warnings = stderr;
    int junction_capacity() const { return max_junctions > 0 ? max_junctions : MAXJ; }
    int channel_capacity() const { return max_channels > 0 ? max_channels : MAXC; }
};

// Functions called once per cycle, after the cycle's printout, in the order
// they were added; a function may add or remove observers, itself included.
// An empty list costs one test per cycle.
class CycleObservers {
public:
    using Fn = std::function<void(const struct Run&)>;
    int add(Fn f) { return list_.add(++last_id_, std::move(f)); }
    void remove(int id) { list_.remove(id); }
    bool empty() const { return list_.empty(); }
    void operator()(const struct Run& r) { list_(r); }

private:
    ObserverList<Fn> list_;
    int last_id_ = 0;
};

struct ModelRun;   // model/model.h
// What takes every block of the run's summary file as the summary writer
// writes it (the quality run carried on the summary, transport/same_run.h):
// the start of a block (its cycle and the volumes it writes), then its
// averaged flows. A run holds one at most; none costs nothing.
class SummaryListener {
public:
    virtual ~SummaryListener() = default;
    virtual void block_start(struct Run& r, bool binary, int cycle, const real* vol) = 0;
    virtual void block_flows(struct Run& r, bool binary) = 0;
};

// The explicit step's stability at the state the run starts from (set by
// initial_state): each channel's Courant number (1-based; 0 where its depth
// or length is not a positive number), the largest DELT that keeps every
// channel at or below 1 and the channel that limits it (0 when none can).
// `rivnet check` reports the same numbers before the run.
struct StartStability {
    std::vector<double> courant;
    double stable_delt = 0;
    int limiting = 0;
};

struct Run {
    State s;
    // The model description's part beyond the cards (IDs, names, the
    // model's boundaries, flows and stations); null for a card deck.
    std::shared_ptr<ModelRun> model;
    // How a warning is worded for the user (a model description's names
    // the place in the model and its IDs); empty = as given.
    std::function<std::string(const std::string&)> warning_words;
    // What takes the blocks of this run's summary (the quality run of
    // --quality); null = none.
    std::shared_ptr<SummaryListener> summary_listener;
    Units io;
    Options opt;
    CycleObservers on_cycle;          // per-cycle observers (progress, recorders, the API's)
    StartStability start_stability;   // the step's stability at the starting state
    // The warnings and notes of the run (set-up warnings, digits the restart
    // deck could not keep), as written to opt.warnings.
    std::vector<std::string> warnings;
    // Set (to the signal number) to ask the run to stop at the end of the
    // current cycle; written from a signal handler or another thread.
    std::atomic<int> interrupt_signal{0};
    static_assert(std::atomic<int>::is_always_lock_free);

    // The signal that asks the run to stop (its own, or its source's); 0 = none.
    int interrupt_requested() const {
        const int own = interrupt_signal.load(std::memory_order_relaxed);
        if (own != 0 || !opt.interrupt_source) return own;
        return opt.interrupt_source->load(std::memory_order_relaxed);
    }

    // Where one of the run's own output files goes: `path`, or nowhere
    // ("/dev/null") when the run writes none of its own files.
    std::string own_file(const std::string& path) const { return opt.write_files ? path : "/dev/null"; }

    // Path of a fixed file ("SCRATCH.TMP", "SUMRY2.OUT", "RESTART.OUT", ...).
    std::string fixed_file(const std::string& name) const {
        return opt.work_dir == "." ? name : opt.work_dir + "/" + name;
    }
};

}  // namespace rivnet
