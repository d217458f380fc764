// The files of a run, checked before any is opened (see run_paths.h).
#include "api/run_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "records/atomic_file.h"
#include "balance/balance.h"

namespace rivnet {
namespace fs = std::filesystem;
namespace {

// Two names of one file: the same device and inode when both exist, else
// the same full name (a link's target included).
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    const bool ea = ::stat(a.c_str(), &sa) == 0, eb = ::stat(b.c_str(), &sb) == 0;
    if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (ea != eb) return false;
    std::error_code ec1, ec2;
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec1), ec1);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec2), ec2);
    return !ec1 && !ec2 && ca == cb;
}

[[noreturn]] void cannot_make(const RunFile& f, const std::string& why) {
    stop_run(Exit::FileError, "rivnet: cannot write " + f.noun + " " + f.path + ": " + why);
}

// The folder an output goes in must exist (the options' own folders,
// --out-dir and the front end's, are made before this).
void check_output(const RunFile& f) {
    if (const std::string what = not_a_regular_file(f.path); !what.empty())
        cannot_make(f, "it is " + what + ", not a regular file, and is left as it is");
    const fs::path folder = fs::path(f.path).parent_path().empty() ? fs::path(".") : fs::path(f.path).parent_path();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        cannot_make(f, "its folder " + folder.string() + " cannot be used (" + std::strerror(errno) + ")");
    if (!S_ISDIR(st.st_mode)) cannot_make(f, folder.string() + " is not a folder");
    const std::string why = check_replaceable(f.path);
    if (!why.empty()) cannot_make(f, why);
}

// A folder the front end makes when the run starts: a folder, or a name
// where one can be made.
void check_folder_to_make(const std::string& dir, const std::string& role) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            stop_run(Exit::FileError, "rivnet: " + role + " " + dir + " is a file, not a folder");
        return;
    }
    fs::path up = fs::absolute(fs::path(dir)).parent_path();
    while (!up.empty() && ::stat(up.c_str(), &st) != 0 && up != up.parent_path()) up = up.parent_path();
    if (!S_ISDIR(st.st_mode))
        stop_run(Exit::FileError, "rivnet: " + role + " " + dir + " cannot be made: " + up.string() +
                                      " is not a folder");
}

}  // namespace

namespace {

void check_files(const Run& r, const std::string& input, const std::string& listing, const std::string& dump,
                 const FrontEndFiles& fe) {
    const Options& o = r.opt;
    std::vector<RunFile> files = {
        {input, "the input data set", false},
        {listing, "the listing", true},
        {dump, "the dump", true},
        {balance_file_name(listing), "the balance file", true},
        {r.fixed_file("SCRATCH.TMP"), "the scratch file", true},
        {r.fixed_file("SUMRY2.OUT"), "the summary file", true},
        {r.fixed_file("RESTART.OUT"), "the restart deck", true},
        {r.fixed_file(".rivnet.lock"), "the working folder's lock file", true},
        {o.restart_from.empty() ? r.fixed_file("RESTART.INP") : o.restart_from, "the restart input", false},
    };
    for (const auto& [dir, role] : fe.folders) check_folder_to_make(dir, role);
    const std::vector<RunFile>& chosen = fe.outputs;   // the outputs the front end's options name
    files.insert(files.end(), fe.inputs.begin(), fe.inputs.end());
    if (!o.message_file.empty()) files.push_back({o.message_file, "the message file", false});
    files.insert(files.end(), chosen.begin(), chosen.end());

    for (std::size_t a = 0; a < files.size(); ++a)
        for (std::size_t b = a + 1; b < files.size(); ++b) {
            if (!files[a].output && !files[b].output) continue;
            if (files[a].path.empty() || files[b].path.empty() || !same_file(files[a].path, files[b].path)) continue;
            stop_run(Exit::Usage, "rivnet: " + files[b].role + " " + files[b].path + " is the same file as " +
                                      files[a].role + " " + files[a].path +
                                      "; give every output a file of its own");
        }
    for (const RunFile& f : chosen) {
        std::error_code ec;
        const fs::path folder = fs::path(f.path).parent_path();
        if (f.folder_made_later && !fs::exists(folder, ec)) continue;   // made when the run starts
        check_output(f);
    }
    // The front end's own checks of what it reads (the coordinates file).
    if (fe.check) fe.check();
    // What a killed run left beside the files this run writes.
    for (const RunFile& f : files)
        if (f.output) remove_stale_temporaries(f.path);
}

}  // namespace

void check_run_files(Run& r, const std::string& input, const std::string& listing, const std::string& dump,
                     const FrontEndFiles& front_end) {
    try {
        check_files(r, input, listing, dump, front_end);
    } catch (const RunStop&) {
        // A run refused for its files writes none: not even the page of its stop.
        if (front_end.refused) front_end.refused();
        throw;
    }
}

}  // namespace rivnet
