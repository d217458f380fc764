// The run driver: the console dialogue (or the command line), the files of
// one run, the model routine, the restart deck and the exit status. It is
// the only place that catches a stopped run.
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

#include "api/batch.h"
#include "api/run_files.h"
#include "check/check.h"
#include "engine/messages.h"
#include "results/dates.h"
#include "results/layout.h"
#include "results/netcdf.h"
#include "results/outputs.h"
#include "rivnet/simulation.h"

namespace rivnet {
namespace fs = std::filesystem;
namespace {

constexpr int NAME_LEN = 12;   // characters of a typed input data set name

const char* const USAGE =
    "usage: rivnet [-q] [--restart-from FILE] [--report FILE.html] [data outputs] [DECK]\n"
    "       rivnet check [--json] [--restart-from FILE] DECK   (reads DECK, lists its problems)\n"
    "\n"
    "Simulates unsteady flow in a network of channels and junctions.\n"
    "\n"
    "  DECK                 the input data set. The listing (.OUT) and the dump\n"
    "                       (.DMP) are written beside it; SCRATCH.TMP, SUMRY2.OUT\n"
    "                       and RESTART.OUT in the current directory. Without DECK\n"
    "                       the program asks for the name on the console.\n"
    "  -q, --quiet          no screen messages and no screen clearing\n"
    "  --restart-from FILE  restart input of a restart run (default RESTART.INP)\n"
    "  --report FILE.html   also write a run report page (summary, schematic,\n"
    "                       plots) at the end of the run, or at its stop\n"
    "  -h, --help           show this text\n"
    "\n"
    "Data outputs (docs/outputs.md); NAME.BAL, the continuity balance, is always\n"
    "written beside the listing:\n"
    "  --netcdf FILE        the state as a NetCDF-4 file (CF-1.8, UGRID-1D network)\n"
    "  --csv DIR            heads.csv, velocities.csv and flows.csv in DIR\n"
    "  --record-every N     a record every N cycles (default: the printout\n"
    "                       schedule, or every cycle when the deck prints\n"
    "                       nothing; at most 10000 records unless N is given)\n"
    "  --reference-date D   date of the deck's day 1 00:00, YYYY-MM-DD[THH:MM]\n"
    "                       (default 2000-01-01; also adds date_time to the CSV)\n"
    "  --coordinates FILE   junction positions, CSV junction,x,y (default: a\n"
    "                       schematic layout by chainage)\n"
    "  --crs EPSG:N         the coordinate reference system of those positions\n"
    "\n"
    "Exit status: 0 completed, 2 input refused, 3 velocity limit or dry channel,\n"
    "4 output file error, 64 bad command line.\n"
    "The input deck, card by card: docs/deck-format.md; the output files: docs/outputs.md.\n";

void keyboard_ended() {
    stop_run(Exit::InputError,
             "rivnet: the keyboard input ended before an input data set could be opened");
}

// The console dialogue: message 1, the prompt, the typed name, the scratch
// file and the input data set; a name that does not open shows a notice,
// waits for Enter and asks again. Returns the derived output names.
OutputNames name_dialogue(Run& r) {
    static const Layout L_PROMPT("(A1,10X,' Enter The Name of The Input Data Set --> ')");
    static const Layout L_NAME("(A12)");
    static const Layout L_MISSING("(11(/),10X,'The File You Specified ',A12,' Does Not Exist !')");
    static const Layout L_ENTER("(A1)");
    for (;;) {
        GETMES(r, 1);
        { Writer w = r.io.write(U_SCREEN, L_PROMPT); w << std::string_view("$", 1); w.done(); }

        char typed[NAME_LEN];
        std::memset(typed, ' ', NAME_LEN);
        {
            Reader rd = r.io.read(U_DECK, L_NAME, true);
            rd >> std::span<char>(typed, NAME_LEN);
            rd.done();
            if (rd.at_end()) keyboard_ended();
        }
        const std::string_view typed_name(typed, NAME_LEN);
        const OutputNames names = derive_names(typed_name);

        open_output(r, U_SCRATCH, r.fixed_file("SCRATCH.TMP"), "scratch file");

        const std::string input = in_work_dir(r, trim_right(typed_name));
        int status = 0;
        if (is_openable_file(input)) r.io.open(U_DECK, input, Status::Old, Form::Text, &status);
        else status = 1;
        if (status <= 0) {
            OutputNames out{in_work_dir(r, trim_right(names.listing)),
                            in_work_dir(r, trim_right(names.dump))};
            refuse_overwriting_input(input, out.listing);
            refuse_overwriting_input(input, out.dump);
            return out;
        }

        CLRSCR(r);
        { Writer w = r.io.write(U_SCREEN, L_MISSING); w << typed_name; w.done(); }
        char enter[1];
        Reader rd = r.io.read(U_DECK, L_ENTER, true);
        rd >> std::span<char>(enter, 1);
        rd.done();
        if (rd.at_end()) keyboard_ended();
    }
}

// One line on stderr that shows how far the run has come; rewritten at most
// about five times a second, and wiped when the run ends.
struct Progress {
    std::FILE* err = nullptr;
    long calls = 0;
    int width = 0;   // characters of the line on the terminal, 0 = none drawn
    std::chrono::steady_clock::time_point start, last;

    void on_cycle(const Run& r) {
        using namespace std::chrono;
        if (calls++ == 0) start = last = steady_clock::now();
        if (calls % 256 != 0) return;
        const auto now = steady_clock::now();
        if (now - last < milliseconds(200)) return;
        last = now;
        const State& s = r.s;
        const long total = std::max(1L, static_cast<long>(s.NCYC) - s.ICYC1 + 1);
        const long done = std::clamp(static_cast<long>(s.ICYC) - s.ICYC1 + 1, 1L, total);
        const double elapsed = duration<double>(now - start).count();
        const long eta = static_cast<long>(elapsed * static_cast<double>(total - done) / done + 0.5);
        char clock[32];
        if (eta >= 3600)
            std::snprintf(clock, sizeof clock, "%ld:%02ld:%02ld", eta / 3600, eta / 60 % 60, eta % 60);
        else
            std::snprintf(clock, sizeof clock, "%ld:%02ld", eta / 60, eta % 60);
        char line[160];
        int n = std::snprintf(line, sizeof line, " cycle %d/%d  t = %.2f h  %.1f %%  eta %s",
                              s.ICYC, s.NCYC, static_cast<double>(s.TIME) / 3600.0,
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

int RIVNET4(Options opt, std::FILE* in, std::FILE* out, std::FILE* err) {
    Progress progress;
    progress.err = err;
    const bool show_progress = opt.progress && err;
    auto prepare = [&](Simulation& sim) {
        if (!show_progress) return;
        sim.engine_run().on_cycle.add([&progress](const Run& r) { progress.on_cycle(r); });
        sim.on_end([&progress](const Simulation&, const RunResult&) { progress.wipe(); });
    };
    if (!opt.deck.empty()) return run_batch(std::move(opt), in, out, err, {}, prepare);

    std::unique_ptr<Run> run;
    try {
        run = std::make_unique<Run>();
    } catch (const std::exception& e) {
        report(err, std::string("rivnet: cannot set up the run: ") + e.what());
        return static_cast<int>(Exit::InputError);
    }
    run->opt = std::move(opt);
    run->io.set_keyboard(in);
    run->io.set_screen(out);
    if (!run->opt.quiet) run->opt.message_file = find_message_file(*run);
    OutputNames names;
    try {
        names = name_dialogue(*run);
    } catch (const RunStop& e) {
        Simulation sim = Simulation::adopt_stopped(std::move(run), static_cast<int>(e.code), e.what(),
                                                   e.to_listing);
        std::fflush(out);
        report(err, sim.result().message);
        return sim.result().exit_code;
    }
    Simulation sim = Simulation::adopt(std::move(run), names.listing, names.dump);
    if (sim.status() == RunStatus::Running) attach_outputs(sim);   // NetCDF and CSV, when asked for
    if (sim.status() == RunStatus::Running) prepare(sim);
    return finish_run(sim, out, err);
}

// The data-output options (results/): takes argv[i] (and its value) when it
// is one of them; `bad` receives what is wrong with its value.
static bool parse_result_option(int argc, char** argv, int& i, ResultOptions& o, std::string& bad) {
    const std::string_view a = argv[i];
    const char* const names[] = {"--netcdf", "--csv", "--record-every", "--reference-date", "--coordinates", "--crs"};
    std::string name, value;
    for (const char* n : names) {
        const std::string_view nv = n;
        if (a == nv) {
            name = n;
            if (i + 1 >= argc) {
                bad = name + " needs a value";
                return true;
            }
            value = argv[++i];
        } else if (a.size() > nv.size() && a.starts_with(nv) && a[nv.size()] == '=') {
            name = n;
            value = std::string(a.substr(nv.size() + 1));
        }
    }
    if (name.empty()) return false;
    if (value.empty()) {
        bad = name + " needs a value";
    } else if (name == "--netcdf") {
        if (!netcdf_available())
            bad = "--netcdf: this rivnet was built without NetCDF (libnetcdf-dev was not found when it "
                  "was configured; install it and configure again)";
        o.netcdf = value;
    } else if (name == "--csv") {
        o.csv_dir = value;
    } else if (name == "--record-every") {
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (*end != '\0' || n < 1 || n > 1000000000) bad = "--record-every needs a whole number of cycles, 1 or more";
        o.record_every = static_cast<int>(n);
    } else if (name == "--reference-date") {
        if (!parse_reference_date(value)) bad = "--reference-date \"" + value + "\" is not a date YYYY-MM-DD or YYYY-MM-DDTHH:MM";
        o.reference_date = value;
    } else if (name == "--coordinates") {
        o.coordinates = value;
    } else if (name == "--crs") {
        if (parse_epsg(value) == 0) bad = "--crs \"" + value + "\" is not an EPSG code (EPSG:n)";
        o.crs = value;
    }
    return true;
}

int rivnet_main(int argc, char** argv) {
    if (argc > 1 && (std::string_view(argv[1]) == "check" || std::string_view(argv[1]) == "--check"))
        return check::check_main(argc - 1, argv + 1, stdout, stderr);
    Options opt;
    bool deck_given = false;
    bool restart_given = false;
    auto usage_error = [](const std::string& why) {
        std::fprintf(stderr, "rivnet: %s\n%s", why.c_str(), USAGE);
        return static_cast<int>(Exit::Usage);
    };
    bool options_done = false;
    std::string bad;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (!options_done && (a == "-h" || a == "--help")) {
            std::fputs(USAGE, stdout);
            return static_cast<int>(Exit::Completed);
        } else if (!options_done && (a == "-q" || a == "--quiet")) {
            opt.quiet = true;
        } else if (!options_done && a == "--restart-from") {
            if (i + 1 >= argc) return usage_error("--restart-from needs a file name");
            opt.restart_from = argv[++i];
            restart_given = true;
        } else if (!options_done && a.starts_with("--restart-from=")) {
            opt.restart_from = std::string(a.substr(std::strlen("--restart-from=")));
            restart_given = true;
        } else if (!options_done && parse_result_option(argc, argv, i, opt.results, bad)) {
            if (!bad.empty()) return usage_error(bad);
        } else if (!options_done && (a == "--report" || a.starts_with("--report="))) {
            opt.report = a == "--report" ? (i + 1 < argc ? argv[++i] : "") : std::string(a.substr(9));
            if (opt.report.empty()) return usage_error("--report needs a file name");
        } else if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a.size() > 1 && a.front() == '-') {
            return usage_error("unknown option " + std::string(a));
        } else {
            if (deck_given) return usage_error("more than one input data set given");
            deck_given = true;
            opt.deck = std::string(a);
        }
    }
    if (deck_given && opt.deck.empty()) {
        std::fputs("rivnet: the input data set name is empty\n", stderr);
        return static_cast<int>(Exit::InputError);
    }
    if (restart_given && opt.restart_from.empty())
        return usage_error("--restart-from needs a file name");
    opt.progress = deck_given && !opt.quiet && ::isatty(2);
    return RIVNET4(std::move(opt), stdin, stdout, stderr);
}

}  // namespace rivnet
