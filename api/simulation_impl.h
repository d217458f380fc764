// The inside of a Simulation, shared by the files of the API: the run, its
// result, the working folder's lock, the observers and the attachments of
// the front ends, the one-call-at-a-time guard, and the sequence of a run's
// end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/front_end.h"
#include "api/run_files.h"
#include "run/messages.h"
#include "engine/observer_list.h"
#include "run/run.h"
#include "engine/work_lock.h"
#include "hydraulics/hydraulics.h"
#include "restart/restart.h"
#include "rivnet/simulation.h"

namespace rivnet {

struct Simulation::Snapshot {
    std::uint64_t origin = 0;   // the serial number of the simulation it was taken of
    std::string deck;           // that simulation's deck, for the refusal
    State state;
    std::shared_ptr<const UnitsSnapshot> files;
    RunResult result;
    // What each attachment kept (by attachment id).
    std::vector<std::pair<int, std::shared_ptr<const void>>> kept;
};

// One call at a time. The thread that holds the guard may come back in
// (an observer calling a getter); another thread is refused.
class CallGuard {
public:
    class Hold {
    public:
        Hold(const CallGuard& g, bool outermost_only);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        const CallGuard& g_;
    };

private:
    mutable std::atomic<std::thread::id> owner_{};
    mutable int depth_ = 0;   // touched by the owner only
};

struct Simulation::Engine {
    std::unique_ptr<Run> run;
    RunResult result;
    std::string deck;
    std::uint64_t serial = 0;      // this simulation's own number, carried by its snapshots
    Simulation* owner = nullptr;   // kept current across moves
    bool in_cycle = false;         // the observers of the cycle just computed are running
    std::unique_ptr<WorkLock> lock;   // the working folder, while the run goes on (API runs)
    bool api_folder = false;          // the simulation took its folder itself (not a front end)
    CallGuard guard;
    ObserverList<CycleObserver> cycle_observers;
    ObserverList<EndObserver> end_observers;
    bool dispatching = false;      // the run calls cycle_observers after each cycle
    std::string listing;           // set once the run is set up: NAME.BAL goes beside it
    int last_id = 0;
    std::vector<std::shared_ptr<Attachment>> attachments;
    std::vector<int> attachment_ids;
    bool end_files_written = false;

    void stopped(const RunStop& e) {
        Run& r = *run;
        end_screen_line_quietly(r);
        result.status = RunStatus::Stopped;
        result.exit_code = static_cast<int>(e.code);
        result.message = e.what();
        result.cycle = completed_cycle();
        if (e.to_listing) {
            try { write_on_listing(r, result.message); } catch (...) {}
        }
        try { r.io.close_all(false); } catch (...) {}
        ended();
    }

    void internal_error(const std::string& what) {
        stopped(RunStop(Exit::Internal,
                        "rivnet: internal error (a fault of the program, not of the deck)" +
                            (what.empty() ? "" : ": " + what),
                        true));
    }

    // Runs `f`, turning a stop into the result.
    template <class F>
    void guarded(F f) {
        try {
            f();
        } catch (const RunStop& e) {
            stopped(e);
        } catch (const std::exception& e) {
            internal_error(e.what());
        } catch (...) {
            internal_error("");
        }
    }

    // The last cycle computed; during a cycle's observers, that cycle.
    int completed_cycle() const {
        const State& s = run->s;
        return in_cycle ? s.ICYC : std::min(s.ICYC, s.NCYC + 1) - 1;
    }

    // The end of a completed run: the end line, then the restart deck
    // (written to a temporary file, renamed into place when complete).
    void complete();

    // The files of the run's end, in order: NAME.BAL (every run that
    // reached its cycles), then each attachment's (the data outputs, the
    // report page). Once only. A failure turns a completed `res` into a file
    // error; a stopped run keeps its status and the failure is added to its
    // message.
    void write_end_files(RunResult& res) noexcept;

    void ended() {
        write_end_files(result);
        end_observers(*owner, result);
        lock.reset();   // the folder is free for the next run
    }

    // The run calls the observers after each cycle.
    void dispatch_cycles();
};

}  // namespace rivnet
