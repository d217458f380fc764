// The program's command line: the options, the usage text, the signal
// handlers, then one run.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <system_error>
#include <tuple>

#include "check/check.h"
#include "results/dates.h"
#include "results/layout.h"
#include "results/netcdf_file.h"
#include "results/outputs.h"
#include "driver/driver.h"
#include "driver/signals.h"
#include "rivnet/version.h"
#include "transport/from_summary.h"

namespace rivnet {
namespace {

// Turns the command line into a FrontOptions and starts one run with it, or hands the arguments
// over to the check or quality command. The words are first rearranged so that a verb stands at
// the front, then read one by one from left to right. Capacities and options that depend on one
// another are judged only after that loop, when all the words are known, so their order on the
// command line does not matter. A fault in an option ends the program with its reason, this text
// and the usage status, before any signal handler is installed or any run begins.
const char* const USAGE =
    "usage: rivnet [-q] [--screens] [--strict] [--work-dir DIR] [--out-dir DIR]\n"
    "              [--restart-from FILE] [--report FILE.html] [--quality FILE.toml]\n"
    "              [--max-junctions N] [--max-channels M]\n"
    "              [data outputs] [DECK]\n"
    "       rivnet run [options] MODEL.toml   (a model description; docs/model.md)\n"
    "       rivnet quality [options] SUMRY2.OUT QUALITY.toml   (docs/quality.md)\n"
    "       rivnet check [--json] [--strict] [--restart-from FILE] [--max-junctions N]\n"
    "                    [--max-channels M] DECK   (reads DECK, lists its problems)\n"
    "\n"
    "Simulates unsteady flow in a network of channels and junctions.\n"
    "\n"
    "  MODEL.toml           a model description (TOML and CSV, docs/model.md): run\n"
    "                       like a deck, with no capacities to give; \"run\" is\n"
    "                       optional\n"
    "  DECK                 the input data set. The listing (.OUT) and the dump\n"
    "                       (.DMP) are written beside it; SCRATCH.TMP, SUMRY2.OUT\n"
    "                       and RESTART.OUT in the working folder. A DECK that is\n"
    "                       a pipe or a FIFO (/dev/stdin) is read whole first,\n"
    "                       and its listing and dump go to the working folder.\n"
    "                       Without DECK the program asks for the name on the\n"
    "                       console.\n"
    "  -q, --quiet          no screen messages and no screen clearing\n"
    "  --screens            in a batch run, the dialogue's message screens instead\n"
    "                       of the short header and the list of files written\n"
    "  --strict             refuse (status 2) what the set-up otherwise runs with\n"
    "                       a warning on standard error: channel lists that\n"
    "                       disagree with the channel ends, and a surface area,\n"
    "                       base elevation, length, width, direction or roughness\n"
    "                       that the restart deck can hold only in another form\n"
    "  --work-dir DIR       the working folder (default: the current directory):\n"
    "                       SCRATCH.TMP, SUMRY2.OUT, RESTART.OUT and RESTART.INP.\n"
    "                       Created when missing. A run holds it alone: a second\n"
    "                       run in the same folder is refused (status 75).\n"
    "  --out-dir DIR        write the listing and the dump in DIR (created when\n"
    "                       missing) instead of beside the deck\n"
    "  --restart-from FILE  restart input of a restart run (default RESTART.INP in\n"
    "                       the working folder); refused for a deck whose\n"
    "                       program-control card does not ask for a restart\n"
    "  --report FILE.html   also write a run report page (summary, schematic,\n"
    "                       plots) at the end of the run, or at its stop\n"
    "  --quality FILE.toml  also carry the constituents of a quality scenario\n"
    "                       (docs/quality.md) on the run's hydraulic summary;\n"
    "                       NAME.QOUT, NAME.QBAL and NAME.QSTATE go beside\n"
    "                       the listing; the constituents also go into\n"
    "                       --netcdf, --csv and --report\n"
    "  --max-junctions N    accept networks of up to N junctions (default 200,\n"
    "                       at most 99999)\n"
    "  --max-channels M     accept networks of up to M channels (default 200,\n"
    "                       at most 99999)\n"
    "  -h, --help           show this text\n"
    "  --version            show the version and the source revision\n"
    "\n"
    "Data outputs (docs/outputs.md); NAME.BAL, the continuity balance, is always\n"
    "written beside the listing:\n"
    "  --netcdf FILE        the state as a NetCDF-4 file (CF-1.8, UGRID-1D network)\n"
    "  --csv DIR            heads.csv, velocities.csv and flows.csv in DIR\n"
    "  --record-every N     a record every N cycles (default: the printout\n"
    "                       schedule, or every cycle when the deck prints\n"
    "                       nothing; at most 10000 records unless N is given,\n"
    "                       and a large network that prints nothing fewer, so\n"
    "                       that recording costs about a tenth of the run)\n"
    "  --reference-date D   date of the deck's day 1 00:00, YYYY-MM-DD[THH:MM]\n"
    "                       (default 2000-01-01; also adds date_time to the CSV;\n"
    "                       like --record-every, refused without --netcdf or --csv)\n"
    "  --coordinates FILE   junction positions, CSV junction,x,y (default: a\n"
    "                       schematic layout by chainage)\n"
    "  --crs EPSG:N         the coordinate reference system of those positions\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the run at the end of the current cycle,\n"
    "with a line on the listing and every file closed; a second signal ends the\n"
    "program at once.\n"
    "\n"
    "Exit status: 0 completed, 2 input refused, 3 velocity limit or dry channel,\n"
    "4 output file error, 64 bad command line, 70 internal error, 75 working\n"
    "folder in use by another run, 130 stopped by SIGINT, 143 stopped by SIGTERM.\n"
    "The input deck, card by card: docs/deck-format.md; the output files: docs/outputs.md.\n";

// The data-output options (results/): takes argv[i] (and its value) when it
// is one of them; `bad` receives what is wrong with its value.
// `given` collects the names of the options met so far: a repeated one is refused.
bool parse_result_option(int argc, char** argv, int& i, ResultOptions& o, std::string& bad,
                         std::set<std::string>& given) {
    // The view stays on the option's own word even after i moves on to the value, so the later
    // names in the loop are still compared with the option.
    const std::string_view a = argv[i];
    const char* const names[] = {"--netcdf", "--csv", "--record-every", "--reference-date", "--coordinates", "--crs"};
    std::string name, value;
    for (const char* n : names) {
        const std::string_view nv = n;
        if (a == nv) {
            name = n;
            // True means that the word was one of these options, not that it was good: the caller
            // has to look at bad as well.
            if (i + 1 >= argc) {
                bad = name + " needs a value";
                return true;
            }
            // i is the caller's index; moving it here keeps the value from being read as the next
            // option or as the deck.
            value = argv[++i];
        } else if (a.size() > nv.size() && a.starts_with(nv) && a[nv.size()] == '=') {
            // The character after the name must be '=': "--csv=out" gives the value "out", while
            // "--csvx" does not match and is left to the caller.
            name = n;
            value = std::string(a.substr(nv.size() + 1));
        }
    }
    // Nothing has been changed at this point, so the caller can go on to try the word as something
    // else.
    if (name.empty()) return false;
    // insert() reports false in second when the name is already in the set, whichever of the two
    // spellings was used before.
    if (!given.insert(name).second) {
        bad = name + " is given more than once";
        return true;
    }
    // Catches both "--csv=" and an empty word given as the value.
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
        // Read as every number option is: digits only, no blanks or sign.
        int n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The number must use up the whole text, so "12x" is refused although 12 was read from it.
        // from_chars takes no leading blank or plus sign, reports overflow through ec, and a minus
        // sign falls to the lower bound.
        if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > 1000000000)
            bad = "--record-every takes a whole number of cycles from 1 to 1000000000, not \"" + value + "\"";
        // Values are stored even when bad has been set; the caller returns on a non-empty bad
        // before using them.
        o.record_every = n;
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

// A capacity given on the command line: 1 to MAX_CAPACITY, else 0.
int capacity_argument(std::string_view text) {
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // 0 can stand for failure because the lowest capacity accepted is 1: "440" gives 440, while
    // "0", "44x" and an empty text give 0.
    if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > MAX_CAPACITY) return 0;
    return n;
}

// The command with its verb first: capacity options given before "check"
// move after it ("rivnet --max-junctions 440 check DECK" is "rivnet check
// --max-junctions 440 DECK"); a leading "run" is dropped.
std::vector<char*> verb_first(int argc, char** argv) {
    // Copies the pointers, not the words, so argv must outlive the result. The null pointer that
    // ends argv is not copied, so readers must go by the count.
    std::vector<char*> out(argv, argv + argc);
    int i = 1;
    // Leaves i at the first word that is not a capacity option or its value. An option standing
    // last without a value ends the loop too, which keeps i within argc.
    while (i < argc) {
        const std::string_view a = argv[i];
        if ((a == "--max-junctions" || a == "--max-channels") && i + 1 < argc) i += 2;
        else if (a.starts_with("--max-junctions=") || a.starts_with("--max-channels=")) i += 1;
        else break;
    }
    // With i at 1 the verb is already in front and nothing has to move.
    if (i < argc && i > 1 && (std::string_view(argv[i]) == "check" || std::string_view(argv[i]) == "--check")) {
        // For "rivnet --max-junctions 440 check DECK" i is 3: the program name and "check" come
        // first, then words 1 and 2, then everything from word 4 on.
        out.assign({argv[0], argv[i]});
        out.insert(out.end(), argv + 1, argv + i);
        out.insert(out.end(), argv + i + 1, argv + argc);
    } else if (argc > 2 && std::string_view(argv[1]) == "run") {
        // Only done when something follows "run", so "rivnet run" by itself still names a deck
        // called run.
        out.erase(out.begin() + 1);
    }
    return out;
}

}  // namespace

int rivnet_main(int argc_in, char** argv_in) {
    // args owns the array that argv points into below, so it has to live, and keep its size, until
    // the function returns.
    std::vector<char*> args = verb_first(argc_in, argv_in);
    const int argc = static_cast<int>(args.size());
    char** argv = args.data();
    // The command receives its verb as its argv[0], in the place of the program name. This stands
    // ahead of the option loop because the command reads its own options.
    if (argc > 1 && (std::string_view(argv[1]) == "check" || std::string_view(argv[1]) == "--check"))
        return check::check_main(argc - 1, argv + 1, stdout, stderr);
    if (argc > 1 && std::string_view(argv[1]) == "quality")
        return transport::quality_main(argc - 1, argv + 1, stdout, stderr);
    FrontOptions opt;
    bool deck_given = false;
    // Prints the reason and the usage text and gives back the exit status; it does not end the
    // program, so each caller must return its result.
    auto usage_error = [](const std::string& why) {
        std::fprintf(stderr, "rivnet: %s\n%s", why.c_str(), USAGE);
        return static_cast<int>(Exit::Usage);
    };
    // Options that take a value: "--name VALUE" or "--name=VALUE".
    struct Valued {
        const char* name;
        // Points at the string to fill, so that one loop can serve every option of this kind.
        std::string* value;
        bool given = false;
    };
    // Held as text until the option loop is over, then converted and checked.
    std::string max_junctions, max_channels;
    // --restart-from must stay first: its given flag is read further down as valued[0].
    Valued valued[] = {{"--restart-from", &opt.restart_from},
                       {"--work-dir", &opt.work_dir},
                       {"--out-dir", &opt.out_dir},
                       {"--report", &opt.report},
                       {"--quality", &opt.quality},
                       {"--max-junctions", &max_junctions},
                       {"--max-channels", &max_channels}};
    // Set by "--". From then on every option test is passed over and each word is taken as the
    // deck, which lets a deck name begin with a dash.
    bool options_done = false;
    bool screens = false;
    // Serves the data-output options only; those in valued carry a flag of their own.
    std::set<std::string> given;   // options met so far
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Acts as soon as it is met: a fault in an earlier word is reported instead, and later
        // words are not looked at.
        if (!options_done && (a == "-h" || a == "--help")) {
            std::fputs(USAGE, stdout);
            return static_cast<int>(Exit::Completed);
        }
        if (!options_done && a == "--version") {
            std::printf("rivnet %s\n", version());
            // An empty revision string means that there is none to show, and the line is left out.
            if (*source_revision()) std::printf("source revision %s\n", source_revision());
            return static_cast<int>(Exit::Completed);
        }
        if (!options_done && (a == "-q" || a == "--quiet")) {
            opt.quiet = true;
            continue;
        }
        if (!options_done && a == "--screens") {
            screens = true;
            continue;
        }
        if (!options_done && a == "--strict") {
            opt.strict = true;
            continue;
        }
        if (!options_done && a == "--") {
            options_done = true;
            continue;
        }
        std::string bad;
        if (!options_done && parse_result_option(argc, argv, i, opt.results, bad, given)) {
            if (!bad.empty()) return usage_error(bad);
            continue;
        }
        bool matched = false;
        for (Valued& v : valued) {
            if (options_done) break;
            // For "--report=a.html" n is 8, a[8] is '=' and the value starts at 9. The size is
            // tested before a[n] is read, and "--reporter" matches neither form.
            const std::size_t n = std::strlen(v.name);
            if (a == v.name) {
                if (i + 1 >= argc) return usage_error(std::string(v.name) + " needs a value");
                *v.value = argv[++i];
            } else if (a.size() > n && a.substr(0, n) == v.name && a[n] == '=') {
                *v.value = std::string(a.substr(n + 1));
            } else {
                continue;
            }
            // An empty value is refused here, so after the loop an empty capacity text can only
            // mean that the option was not given.
            if (v.value->empty()) return usage_error(std::string(v.name) + " needs a value");
            if (v.given) return usage_error(std::string(v.name) + " is given more than once");
            v.given = true;
            matched = true;
            break;
        }
        if (matched) continue;
        // Reached only after all known options have been tried. A lone "-" is too short to count
        // as an option and is taken as the deck name.
        if (!options_done && a.size() > 1 && a.front() == '-') return usage_error("unknown option " + std::string(a));
        // "run" among the options, before the input ("rivnet -q run MODEL.toml"),
        // is the verb; as the last word it is a deck of that name.
        if (!options_done && !deck_given && a == "run" && i + 1 < argc) continue;
        // Just one word may be the deck, and options may stand before or after it.
        if (deck_given) return usage_error("more than one input data set given");
        deck_given = true;
        opt.deck = std::string(a);
    }
    // An empty word still sets deck_given. Without this test it would pass for a named deck, while
    // leaving the word out brings up the dialogue; it ends with the input status, not the usage
    // one.
    if (deck_given && opt.deck.empty()) {
        std::fputs("rivnet: the input data set name is empty\n", stderr);
        return static_cast<int>(Exit::InputError);
    }
    // The tuples hold pointers, so although each is copied in the loop, the assignment through
    // value still reaches opt.
    for (auto [text, name, value] : {std::tuple{&max_junctions, "--max-junctions", &opt.max_junctions},
                                     std::tuple{&max_channels, "--max-channels", &opt.max_channels}}) {
        // An option that was not given leaves the default capacity in opt as it is.
        if (text->empty()) continue;
        *value = capacity_argument(*text);
        if (*value == 0)
            return usage_error(std::string(name) + " takes a number from 1 to 99999, not \"" + *text + "\"");
    }
    // Options that only mean something beside another.
    const ResultOptions& ro = opt.results;
    // Values below 1 were refused when the option was read, so a number above 0 shows that it was
    // given.
    if (ro.record_every > 0 && ro.netcdf.empty() && ro.csv_dir.empty())
        return usage_error("--record-every sets the records of --netcdf or --csv; give one of them");
    if (!ro.reference_date.empty() && ro.netcdf.empty() && ro.csv_dir.empty())
        return usage_error("--reference-date dates the records of --netcdf or --csv; give one of them");
    if (!ro.crs.empty() && ro.coordinates.empty())
        return usage_error("--crs names the reference system of the --coordinates file; give that file");
    // Keeps the fact that the user named the file, which the name by itself does not tell.
    opt.restart_from_named = valued[0].given;
    opt.input_dir = ".";   // relative names are the shell's: the current directory
    // Descriptor 2 is standard error: progress is shown only for a named deck, without --quiet,
    // and when that stream is a terminal.
    opt.progress = deck_given && !opt.quiet && ::isatty(2);
    // A batch run shows a short header and the files it wrote; --screens
    // shows the dialogue's message screens instead.
    opt.batch_console = deck_given && !screens;
    // A batch run whose screen is a file or a pipe keeps its boxes but
    // writes no screen-clearing sequences into it.
    opt.clear_screen = !deck_given || ::isatty(1);
    // The dialogue waits on the keyboard: a signal there must end the wait.
    install_interrupt_handlers(deck_given);
    opt.interrupt_source = interrupt_flag();
    // opt is moved from here, so neither it nor ro, which refers into it, may be used afterwards.
    // The value returned becomes this function's own result.
    return RIVNET4(std::move(opt), stdin, stdout, stderr);
}

}  // namespace rivnet
