// The run driver: the console dialogue (or the deck named on the command
// line), the files of one run, the model routine, the restart deck and the
// exit status. It is the only place that catches a stopped run.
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

#include "driver/keyboard.h"
#include "driver/signals.h"
#include "engine/deck_stream.h"
#include "engine/messages.h"
#include "engine/work_lock.h"
#include "hydraulics/hydraulics.h"
#include "restart/restart.h"

namespace rivnet {
namespace fs = std::filesystem;
namespace {

constexpr int NAME_LEN = 12;         // characters of a typed input data set name
constexpr int MISSING_NAMES = 100;   // names in a row that do not exist, from a keyboard that is no terminal

std::string trim_right(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

struct OutputNames {
    std::string listing, dump;
};

// The listing and dump names of an input data set name: the part before the
// first "." followed by ".OUT" and ".DMP". A name without a "." gets the
// extension after its last non-blank character. Leading blanks are kept.
OutputNames derive_names(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string stem = dot == std::string_view::npos ? trim_right(name)
                                                           : std::string(name.substr(0, dot));
    return {stem + ".OUT", stem + ".DMP"};
}

// An input name as the run uses it: relative names are taken in the
// run's input folder (the current directory of the program; the working
// folder of a run made in-process without one).
std::string in_input_dir(const Run& r, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    const std::string& dir = r.opt.input_dir.empty() ? r.opt.work_dir : r.opt.input_dir;
    return dir.empty() || dir == "." ? name : dir + "/" + name;
}

// An output name beside the input, or in the output folder when one is given.
std::string beside_input(const Run& r, const std::string& name) {
    if (r.opt.out_dir.empty()) return in_input_dir(r, name);
    return (fs::path(r.opt.out_dir) / fs::path(name).filename()).string();
}

// A deck read as a stream: anything but a regular file, and the names of
// /dev and /proc (/dev/stdin is a regular file when the shell redirects one,
// but it can be read only once and no listing can be written beside it).
bool is_stream(const std::string& path) {
    std::error_code ec;
    return !fs::is_regular_file(path, ec) || path.starts_with("/dev/") || path.starts_with("/proc/");
}

// The run stops at once on a signal that came before its first cycle.
void stop_if_signalled(Run& r) {
    if (const int sig = r.interrupt_signal.load())
        stop_run(exit_for_signal(sig),
                 "rivnet: interrupted by signal " + std::to_string(sig) + " before the first cycle");
}

// Opens unit 5 on the input data set. A regular file is read as it stands;
// a stream (a pipe, a FIFO, /dev/stdin) is read to its end into memory
// first. False when `path` names nothing readable.
bool open_deck(Run& r, const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (path.empty() || ec || !fs::exists(st) || fs::is_directory(st)) return false;
    if (!is_stream(path)) {
        int status = 0;
        r.io.open(U_DECK, path, Status::Old, Form::Text, &status);
        return status <= 0;
    }
    StreamDeck d = read_stream_deck(path, &r.interrupt_signal);
    stop_if_signalled(r);
    if (!d.ok) stop_run(Exit::InputError, "rivnet: the input data set " + path + " " + d.error);
    r.io.open_text(U_DECK, path, std::move(d.text));
    return true;
}

// A derived output name that would replace the input data set itself.
void refuse_overwriting_input(const std::string& input, const std::string& output) {
    std::error_code ec;
    if (fs::exists(output, ec) && fs::equivalent(input, output, ec))
        stop_run(Exit::InputError, "rivnet: the listing or dump file of the input data set " +
                                       input + " would overwrite it; give the input data set "
                                       "another extension");
}

void open_output(Run& r, int unit, const std::string& name, const char* what, bool atomic = false) {
    int status = 0;
    if (!r.io.open(unit, name, Status::Unknown, Form::Text, &status, atomic) || status > 0)
        stop_run(Exit::FileError, std::string("rivnet: cannot open the ") + what + " " + name);
}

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
OutputNames name_dialogue(Run& r, std::FILE* in, WorkLock& lock) {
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

// The input data set named on the command line; the listing and the dump
// are written beside it (or in the output folder). A deck read as a stream
// (a pipe) has them in the working folder instead.
OutputNames open_batch_deck(Run& r) {
    GETMES(r, 1);
    const std::string input = in_input_dir(r, r.opt.deck);
    const bool regular = !is_stream(input);
    if (!open_deck(r, input))
        stop_run(Exit::InputError,
                 "rivnet: the input data set " + r.opt.deck + " does not exist or cannot be read");
    const fs::path deck(input);
    const OutputNames names = derive_names(deck.filename().string());
    const fs::path dir = !r.opt.out_dir.empty() ? fs::path(r.opt.out_dir)
                         : regular              ? deck.parent_path()
                                                : fs::path(r.opt.work_dir);
    OutputNames out{(dir / names.listing).string(), (dir / names.dump).string()};
    refuse_overwriting_input(input, out.listing);
    refuse_overwriting_input(input, out.dump);
    open_output(r, U_SCRATCH, r.fixed_file("SCRATCH.TMP"), "scratch file");
    return out;
}

// The message file: the one given, else the current directory's, else the
// copy installed with the program. Left empty when there is none: the
// built-in texts are then shown.
std::string find_message_file(const Run& r) {
    if (!r.opt.message_file.empty()) return r.opt.message_file;
    std::error_code ec;
    const std::string here = in_input_dir(r, "RIVMES.DAT");
    if (fs::is_regular_file(here, ec)) return here;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& p : {exe.parent_path() / "RIVMES.DAT",
                                  exe.parent_path() / ".." / "share" / "rivnet" / "RIVMES.DAT"})
            if (fs::is_regular_file(p, ec)) return p.string();
    }
    return {};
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

// Writes a stop message as the last line(s) of the listing.
void write_on_listing(Run& r, const std::string& message) {
    if (!r.io.is_open(U_LISTING)) return;
    std::size_t pos = 0;
    while (pos < message.size()) {
        std::size_t end = message.find('\n', pos);
        if (end == std::string::npos) end = message.size();
        const std::string_view line = std::string_view(message).substr(pos, end - pos);
        if (!line.empty()) {
            const Layout L("(A" + std::to_string(line.size()) + ")");
            Writer w = r.io.write(U_LISTING, L);
            w << line;
            w.done();
        }
        pos = end + 1;
    }
}

// The screen keeps its last record open (the prompt stays on its line); at
// the end of the program a line break closes it, so that a stop message or
// the shell's prompt starts on a line of its own.
void end_screen_line(Run& r) {
    if (r.io.quiet()) return;
    static const Layout L_END("(1X)");
    Writer w = r.io.write(U_SCREEN, L_END);
    w.done();
    r.io.flush_all();
}

void end_screen_line_quietly(Run& r) {
    try {
        end_screen_line(r);
    } catch (...) {
    }
}

void report(std::FILE* err, const std::string& message) {
    if (message.empty() || !err) return;
    std::fputs(message.c_str(), err);
    if (message.back() != '\n') std::fputc('\n', err);
    std::fflush(err);
}

// Steps of a run after the input data set is open: the listing and the dump,
// the model routine, then the restart deck.
void run_model(Run& r, const OutputNames& names) {
    open_output(r, U_LISTING, names.listing, "listing file");
    open_output(r, U_DUMP, names.dump, "dump file");
    if (r.opt.quiet) r.io.set_quiet(true);
    GETMES(r, 2);
    r.s.ISOPEN = 0;
    RIVNET(r);
    if (r.s.JCUNIT != U_DECK) r.io.close(r.s.JCUNIT);
    // The deck goes to a temporary file that replaces RESTART.OUT only when
    // it is complete, so a failure while writing keeps the previous deck.
    open_output(r, U_RESTART, r.fixed_file("RESTART.OUT"), "restart deck", true);
    RESTRT(r);
    // And only when every other file of the run is written and closed: a
    // listing that cannot take its last records keeps the previous deck too.
    for (int unit : {U_LISTING, U_DUMP, U_SUMMARY, U_SCRATCH, U_DECK, U_MESSAGES}) r.io.close(unit);
    r.io.flush_all();
    r.io.close(U_RESTART);
}

// The folder named by an option, created when missing.
void make_folder(const std::string& dir, const char* what) {
    if (dir.empty() || dir == ".") return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
        stop_run(Exit::FileError, std::string("rivnet: the ") + what + " " + dir + " cannot be created" +
                                      (ec ? " (" + ec.message() + ")" : std::string()));
}

// Ends a run that did not complete: the screen's last line, the message on
// standard error (and the listing), every file closed as for a stop.
int end_stopped(Run& r, Progress& progress, std::FILE* out, std::FILE* err, Exit code,
                const std::string& message, bool to_listing) {
    progress.wipe();
    end_screen_line_quietly(r);
    report(err, message);
    if (to_listing) {
        try { write_on_listing(r, message); } catch (...) {}
    }
    try { r.io.close_all(false); } catch (...) {}
    std::fflush(out);
    return static_cast<int>(code);
}

}  // namespace

int RIVNET4(Options opt, std::FILE* in, std::FILE* out, std::FILE* err) {
    // The working folder is this run's alone, from before its first file
    // to after its last.
    WorkLock lock;
    if (!lock.acquire(opt.work_dir, opt.deck.empty() ? std::string("(named in the dialogue)") : opt.deck)) {
        report(err, lock.refusal());
        return static_cast<int>(lock.busy() ? Exit::Busy : Exit::FileError);
    }
    std::unique_ptr<Run> run;
    try {
        run = std::make_unique<Run>();
    } catch (const std::exception& e) {
        report(err, std::string("rivnet: cannot set up the run: ") + e.what());
        return static_cast<int>(Exit::Internal);
    }
    Run& r = *run;
    attach_interrupt(&r.interrupt_signal);
    struct Detach {
        ~Detach() { attach_interrupt(nullptr); }
    } detach;
    Progress progress;
    progress.err = err;
    try {
        r.opt = std::move(opt);
        r.io.set_keyboard(in);
        r.io.set_screen(out);
        if (r.opt.quiet && !r.opt.deck.empty()) r.io.set_quiet(true);   // no dialogue to show
        if (!r.opt.quiet) {
            r.opt.message_file = find_message_file(r);
            if (r.opt.message_file.empty())
                report(err, "rivnet: no message file RIVMES.DAT in the current directory, beside the "
                            "program or in its ../share/rivnet; the built-in message texts are used");
        }
        if (r.opt.progress && err) r.on_cycle = [&progress](const Run& rr) { progress.on_cycle(rr); };
        make_folder(r.opt.out_dir, "output folder");

        const OutputNames names = r.opt.deck.empty() ? name_dialogue(r, in, lock) : open_batch_deck(r);
        restart_calls_after_interrupt(true);   // the keyboard is no longer waited on
        run_model(r, names);
        progress.wipe();
        end_screen_line(r);
        r.io.close_all(true);
        std::fflush(out);
        return static_cast<int>(Exit::Completed);
    } catch (const RunStop& e) {
        return end_stopped(r, progress, out, err, e.code, e.what(), e.to_listing);
    } catch (const std::exception& e) {
        return end_stopped(r, progress, out, err, Exit::Internal,
                           std::string("rivnet: internal error (a fault of the program, not of the deck): ") +
                               e.what(),
                           true);
    } catch (...) {
        return end_stopped(r, progress, out, err, Exit::Internal,
                           "rivnet: internal error (a fault of the program, not of the deck)", true);
    }
}

}  // namespace rivnet
