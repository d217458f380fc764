// The run driver: the console dialogue (or the deck named on the command
// line), the working-folder lock, the run and the exit status.
#include "driver/driver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "frontend/batch.h"
#include "frontend/outputs.h"
#include "api/run_files.h"
#include "driver/console.h"
#include "driver/keyboard.h"
#include "driver/signals.h"
#include "engine/work_lock.h"
#include "run/messages.h"
#include "api/run_paths.h"
#include "results/layout.h"
#include "results/outputs.h"
#include "rivnet/simulation.h"
#include "transport/same_run.h"

namespace rivnet {
namespace fs = std::filesystem;
namespace {

constexpr int NAME_LEN = 12;         // characters of a typed input data set name
constexpr int MISSING_NAMES = 100;   // names in a row that do not exist, from a keyboard that is no terminal

// One line from the keyboard; its end, or a line no one could have typed,
// ends the dialogue.
std::string typed_line(Run& r, std::FILE* in, std::size_t checked) {
    TypedLine t = read_typed_line(in, checked);
    if (t.kind == TypedLine::Line) return std::move(t.text);
    stop_if_signalled(r);
    if (t.kind == TypedLine::Refused)
        stop_run(Exit::InputError, "rivnet: the keyboard input is not a file name: " + t.why +
                                       "; the dialogue ends");
    stop_run(Exit::InputError, "rivnet: the keyboard input ended before an input data set could be opened");
}

// The console dialogue: message 1, the prompt, the typed name, the scratch
// file and the input data set; a name that does not open shows a notice,
// waits for Enter and asks again. Returns the derived output names.
OutputNames name_dialogue(Run& r, std::FILE* in, WorkLock& lock, FrontOutputs& outputs) {
    static const Layout L_PROMPT("(A1,10X,' Enter The Name of The Input Data Set --> ')");
    static const Layout L_MISSING("(11(/),10X,'The File You Specified ',A12,' Does Not Exist !')");
    const bool terminal = in && ::isatty(::fileno(in));
    for (int missing = 0;; ++missing) {
        GETMES(r, 1);
        { Writer w = r.io.write(U_SCREEN, L_PROMPT); w << std::string_view("$", 1); w.done(); }
        r.io.flush_all();

        // The record read with (A12): its first 12 characters, blank padded.
        char typed[NAME_LEN];
        std::memset(typed, ' ', NAME_LEN);
        const std::string line = typed_line(r, in, NAME_LEN);
        std::memcpy(typed, line.data(), std::min<std::size_t>(line.size(), NAME_LEN));
        const std::string_view typed_name(typed, NAME_LEN);
        const OutputNames names = derive_names(typed_name);

        open_output(r, U_SCRATCH, r.fixed_file("SCRATCH.TMP"), "scratch file");

        const std::string input = in_input_dir(r, trim_right(typed_name));
        if (open_deck(r, input)) {
            lock.set_deck(input);
            OutputNames out{beside_input(r, trim_right(names.listing)), beside_input(r, trim_right(names.dump))};
            refuse_overwriting_input(input, out.listing);
            refuse_overwriting_input(input, out.dump);
            check_run_files(r, input, out.listing, out.dump, output_files(outputs));
            return out;
        }

        CLRSCR(r);
        { Writer w = r.io.write(U_SCREEN, L_MISSING); w << typed_name; w.done(); }
        if (!terminal && missing + 1 >= MISSING_NAMES)
            stop_run(Exit::InputError, "rivnet: " + std::to_string(MISSING_NAMES) +
                                           " input data set names in a row do not exist; the keyboard "
                                           "is not a terminal, so the dialogue ends");
        r.io.flush_all();
        typed_line(r, in, 0);   // (A1): waits for Enter, the line is not kept
    }
}

// One line on stderr that shows how far the run has come; rewritten at most
// about five times a second, and wiped when the run ends.
struct Progress {
    std::FILE* err = nullptr;
    long calls = 0;
    int width = 0;   // characters of the line on the terminal, 0 = none drawn
    std::chrono::steady_clock::time_point start, last;

    void on_cycle(const Simulation& sim) {
        using namespace std::chrono;
        if (calls++ == 0) start = last = steady_clock::now();
        if (calls % 256 != 0) return;
        const auto now = steady_clock::now();
        if (now - last < milliseconds(200)) return;
        last = now;
        const int cycle = sim.cycle(), first = sim.first_cycle(), last = sim.last_cycle();
        const long total = std::max(1L, static_cast<long>(last) - first + 1);
        const long done = std::clamp(static_cast<long>(cycle) - first + 1, 1L, total);
        const double elapsed = duration<double>(now - start).count();
        const long eta = static_cast<long>(elapsed * static_cast<double>(total - done) / done + 0.5);
        char clock[32];
        if (eta >= 3600)
            std::snprintf(clock, sizeof clock, "%ld:%02ld:%02ld", eta / 3600, eta / 60 % 60, eta % 60);
        else
            std::snprintf(clock, sizeof clock, "%ld:%02ld", eta / 60, eta % 60);
        char line[160];
        int n = std::snprintf(line, sizeof line, " cycle %d/%d  t = %.2f h  %.1f %%  eta %s",
                              cycle, last, static_cast<double>(sim.time()) / 3600.0,
                              100.0 * static_cast<double>(done) / static_cast<double>(total), clock);
        n = std::clamp(n, 0, static_cast<int>(sizeof line) - 1);
        std::fprintf(err, "\r%s%*s", line, std::max(0, width - n), "");
        std::fflush(err);
        width = std::max(width, n);
    }
    void wipe() {
        if (width == 0) return;
        std::fprintf(err, "\r%*s\r", width, "");
        std::fflush(err);
        width = 0;
    }
};

}  // namespace

int RIVNET4(FrontOptions opt, std::FILE* in, std::FILE* out, std::FILE* err) {
    Progress progress;
    progress.err = err;
    const bool show_progress = opt.progress && err;
    // A batch run's own console replaces the screens: the run itself is
    // quiet.
    BatchConsole console(out, err);
    const bool own_console = opt.batch_console && !opt.deck.empty() && !opt.quiet && out;
    if (own_console) opt.quiet = true;
    FrontOutputs outputs = opt;   // the front end's; the run gets the rest
    auto prepare = [&](Simulation& sim) {
        if (show_progress) {
            sim.on_cycle([&progress](const Simulation& s) { progress.on_cycle(s); });
            sim.on_end([&progress](const Simulation&, const RunResult&) { progress.wipe(); });
        }
        if (own_console) console.set_up(sim, outputs);
    };
    if (!opt.deck.empty()) {
        const int status = run_batch(std::move(opt), in, out, err, prepare);
        if (own_console) console.finish(status);
        return status;
    }

    // The dialogue. The working folder is this run's alone from the start.
    WorkLock lock;
    if (int status = hold_working_folder(lock, opt, "(named in the dialogue)", err)) return status;
    int status = 0;
    std::unique_ptr<Run> run = console_run(std::move(opt), in, out, err, status);
    if (!run) return status;
    OutputNames names;
    try {
        make_folder(run->opt.out_dir, "output folder");
        names = name_dialogue(*run, in, lock, outputs);
    } catch (const RunStop& e) {
        return stopped_before_set_up(std::move(run), e, outputs, out, err);
    }
    restart_calls_after_interrupt(true);   // the keyboard is no longer waited on
    return run_opened(std::move(run), names, outputs, out, err, prepare);
}

}  // namespace rivnet
