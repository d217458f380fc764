// The inside of a Simulation, shared by the files of the API: the run, its
// result, the observers, and the sequence of a run's end.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/run_files.h"
#include "engine/messages.h"
#include "engine/run.h"
#include "hydraulics/hydraulics.h"
#include "report/run_report.h"
#include "restart/restart.h"
#include "results/outputs.h"
#include "rivnet/simulation.h"

namespace rivnet {

struct Simulation::Snapshot {
    State state;
    std::shared_ptr<const UnitsSnapshot> files;
    RunResult result;
};

struct Simulation::Impl {
    std::unique_ptr<Run> run;
    RunResult result;
    std::string deck;
    Simulation* owner = nullptr;   // kept current across moves
    bool in_cycle = false;         // an observer of the cycle just computed is running
    std::vector<std::pair<int, EndObserver>> end_observers;
    std::string listing;           // set once the run is set up: NAME.BAL goes beside it
    std::vector<std::pair<int, int>> cycle_ids;   // (API id, engine id)
    int last_id = 0;
    std::unique_ptr<page::ReportSession> report;   // the run report page, when asked for
    std::vector<std::pair<int, EndWriter>> end_writers;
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
    void complete() {
        Run& r = *run;
        write_end_line(r);
        if (r.s.JCUNIT != U_DECK) r.io.close(r.s.JCUNIT);
        // The deck goes to a temporary file that replaces RESTART.OUT only
        // when it is complete, and only when every other file of the run is
        // written and closed: a listing that cannot take its last records,
        // or a balance file, data output or report page that cannot be
        // written, keeps the previous deck.
        if (r.opt.write_restart) {
            open_output(r, U_RESTART, r.fixed_file("RESTART.OUT"), "restart deck", true);
            RESTRT(r);
        }
        for (int unit : {U_LISTING, U_DUMP, U_SUMMARY, U_SCRATCH, U_DECK, U_MESSAGES}) r.io.close(unit);
        r.io.flush_all();
        RunResult done;
        done.status = RunStatus::Completed;
        done.cycle = r.s.NCYC;
        write_end_files(done);
        if (done.status != RunStatus::Completed) stop_run(static_cast<Exit>(done.exit_code), done.message);
        if (r.opt.write_restart) r.io.close(U_RESTART);
        end_screen_line(r);
        r.io.close_all(true);
        result = done;
        ended();
    }

    // The files of the run's end, in order: NAME.BAL (every run that
    // reached its cycles), the data outputs, the report page. Once only.
    // A failure turns a completed `res` into a file error; a stopped run
    // keeps its status and the failure is added to its message.
    void write_end_files(RunResult& res) noexcept {
        if (end_files_written) return;
        end_files_written = true;
        auto failed = [&res](const std::string& why) {
            if (why.empty()) return;
            if (res.status == RunStatus::Completed) {
                res.status = RunStatus::Stopped;
                res.exit_code = static_cast<int>(Exit::FileError);
                res.message = why;
            } else {
                res.message += (res.message.empty() ? "" : "\n") + why;
            }
        };
        try {
            if (!listing.empty()) failed(write_run_balance(*run, listing, deck, res));
            for (auto& [id, f] : end_writers) failed(f(*owner, res));
            if (report) failed(report->finish(*run, res));
        } catch (const std::exception& e) {
            failed(std::string("rivnet: cannot write the files of the run's end: ") + e.what());
        } catch (...) {
            failed("rivnet: cannot write the files of the run's end");
        }
    }

    void ended() {
        write_end_files(result);
        for (auto& [id, f] : end_observers) f(*owner, result);
    }
};

}  // namespace rivnet
