// The files of one run as the front ends open them.
#include "api/run_files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/deck_stream.h"
#include "run/messages.h"
#include "model/model.h"
#include "api/run_paths.h"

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

std::string in_input_dir(const Run& r, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    const std::string& dir = r.opt.input_dir.empty() ? r.opt.work_dir : r.opt.input_dir;
    return dir.empty() || dir == "." ? name : dir + "/" + name;
}

std::string beside_input(const Run& r, const std::string& name) {
    if (r.opt.out_dir.empty()) return in_input_dir(r, name);
    return (fs::path(r.opt.out_dir) / fs::path(name).filename()).string();
}


void stop_if_signalled(Run& r) {
    if (const int sig = r.interrupt_requested())
        stop_run(exit_for_signal(sig),
                 "rivnet: interrupted by signal " + std::to_string(sig) + " before the first cycle");
}

bool open_deck(Run& r, const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (path.empty() || ec || !fs::exists(st) || fs::is_directory(st)) return false;
    if (is_model_path(path)) return open_model(r, path);
    if (!is_stream(path)) {
        int status = 0;
        r.io.open(U_DECK, path, Status::Old, Form::Text, &status);
        return status <= 0;
    }
    StreamDeck d = read_stream_deck(path, [&r] { return r.interrupt_requested(); });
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

void open_output(Run& r, int unit, const std::string& name, const char* what, bool atomic) {
    int status = 0;
    if (!r.io.open(unit, name, Status::Unknown, Form::Text, &status, atomic) || status > 0)
        stop_run(Exit::FileError,
                 std::string("rivnet: cannot open the ") + what + " " + name + " (" + r.io.open_failure() + ")");
}

// The input data set named on the command line; the listing and the dump
// are written beside it (or in the output folder). A deck read as a stream
// (a pipe) has them in the working folder instead.
OutputNames open_batch_deck(Run& r, const std::string& out_dir, const FrontEndFiles& front_end) {
    GETMES(r, 1);
    const std::string input = in_input_dir(r, r.opt.deck);
    const bool regular = !is_stream(input);
    if (!open_deck(r, input))
        stop_run(Exit::InputError,
                 "rivnet: the input data set " + r.opt.deck + " does not exist or cannot be read");
    const fs::path deck(input);
    const OutputNames names = derive_names(deck.filename().string());
    const std::string& folder = out_dir.empty() ? r.opt.out_dir : out_dir;
    const fs::path where = !folder.empty() ? fs::path(folder)
                           : regular       ? deck.parent_path()
                                           : fs::path(r.opt.work_dir);
    OutputNames out{(where / names.listing).string(), (where / names.dump).string()};
    refuse_overwriting_input(input, out.listing);
    refuse_overwriting_input(input, out.dump);
    check_run_files(r, input, out.listing, out.dump, front_end);   // before any file of an earlier run is touched
    open_output(r, U_SCRATCH, r.own_file(r.fixed_file("SCRATCH.TMP")), "scratch file");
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

void use_message_file(Run& r, std::FILE* err) {
    r.opt.message_file = find_message_file(r);
    if (r.opt.message_file.empty())
        report(err, "rivnet: no message file RIVMES.DAT in the current directory, beside the program or "
                    "in its ../share/rivnet; the built-in message texts are used");
}

void make_folder(const std::string& dir, const char* what) {
    if (dir.empty() || dir == ".") return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
        stop_run(Exit::FileError, std::string("rivnet: the ") + what + " " + dir + " cannot be created" +
                                      (ec ? " (" + ec.message() + ")" : std::string()));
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
