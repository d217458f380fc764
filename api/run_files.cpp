// The files of one run as the front ends open them.
#include "api/run_files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/messages.h"

namespace rivnet {
namespace fs = std::filesystem;

std::string trim_right(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

// The listing and dump names of an input data set name: the part before the
// first "." followed by ".OUT" and ".DMP". A name without a "." gets the
// extension after its last non-blank character. Leading blanks are kept.
OutputNames derive_names(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string stem = dot == std::string_view::npos ? trim_right(name)
                                                           : std::string(name.substr(0, dot));
    return {stem + ".OUT", stem + ".DMP"};
}

// A name as the run uses it: relative names are taken in the run's
// working directory.
std::string in_work_dir(const Run& r, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    return r.fixed_file(name);
}

bool is_openable_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && !fs::is_directory(path, ec);
}

// A derived output name that would replace the input data set itself.
void refuse_overwriting_input(const std::string& input, const std::string& output) {
    std::error_code ec;
    if (fs::exists(output, ec) && fs::equivalent(input, output, ec))
        stop_run(Exit::InputError, "rivnet: the listing or dump file of the input data set " +
                                       input + " would overwrite it; give the input data set "
                                       "another extension");
}

void open_output(Run& r, int unit, const std::string& name, const char* what, bool atomic) {
    int status = 0;
    if (!r.io.open(unit, name, Status::Unknown, Form::Text, &status, atomic) || status > 0)
        stop_run(Exit::FileError,
                 std::string("rivnet: cannot open the ") + what + " " + name + " (" + r.io.open_failure() + ")");
}

// The input data set named on the command line; the listing and the dump
// are written beside it.
OutputNames open_batch_deck(Run& r, const std::string& out_dir) {
    GETMES(r, 1);
    const std::string input = in_work_dir(r, r.opt.deck);
    int status = 0;
    if (is_openable_file(input)) r.io.open(U_DECK, input, Status::Old, Form::Text, &status);
    else status = 1;
    if (status > 0)
        stop_run(Exit::InputError,
                 "rivnet: the input data set " + r.opt.deck + " does not exist or cannot be read");
    const fs::path deck(input);
    const OutputNames names = derive_names(deck.filename().string());
    const fs::path where = out_dir.empty() ? deck.parent_path() : fs::path(out_dir);
    OutputNames out{(where / names.listing).string(), (where / names.dump).string()};
    refuse_overwriting_input(input, out.listing);
    refuse_overwriting_input(input, out.dump);
    open_output(r, U_SCRATCH, r.fixed_file("SCRATCH.TMP"), "scratch file");
    return out;
}

// The message file: the one given, else the current directory's, else the
// copy installed with the program. Left empty when there is none; the first
// message shown then stops the run.
std::string find_message_file(const Run& r) {
    if (!r.opt.message_file.empty()) return r.opt.message_file;
    std::error_code ec;
    const std::string here = r.fixed_file("RIVMES.DAT");
    if (fs::is_regular_file(here, ec)) return here;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& p : {exe.parent_path() / "RIVMES.DAT",
                                  exe.parent_path() / ".." / "share" / "rivnet" / "RIVMES.DAT"})
            if (fs::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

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

}  // namespace rivnet
