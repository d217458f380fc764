// What a run that is killed leaves of its files, the kill landing where the
// test wants it: the run is traced (ptrace) from its start and held stopped
// just after a write(2) to a chosen file has returned, which is where a kill
// or a signal can land. Every named file is then the earlier run's, every
// temporary has its own name and the CSV temporaries end on a whole line;
// the next run removes the temporaries.
#include <gtest/gtest.h>

#if defined(__x86_64__)

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <set>

#include "records/atomic_file.h"
#include "results/netcdf_file.h"
#include "tests/process.h"

namespace fs = std::filesystem;

namespace rivnet::test {
namespace {

// A run of the built program traced from its first instruction.
class TracedRun {
public:
    TracedRun(const fs::path& dir, const std::vector<std::string>& args) {
        std::vector<std::string> argv_s = {RIVNET_EXE};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = (dir / "traced.out.txt").string(), err = (dir / "traced.err.txt").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(121);
            const int i = ::open("/dev/null", O_RDONLY);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (i < 0 || o < 0 || e < 0) ::_exit(122);
            ::dup2(i, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            ::raise(SIGSTOP);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int st = 0;
        ::waitpid(pid_, &st, 0);   // its SIGSTOP
        ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
                 reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC));
    }
    ~TracedRun() {
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            finish();
        }
    }

    // Lets the run go on until the `nth` write(2) to a file whose name
    // matches `file` has returned; the run is then held there. False when
    // the run ended first.
    bool hold_after_write(const std::regex& file, int nth) {
        int count = 0;
        while (!ended_) {
            ::ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver_)));
            deliver_ = 0;
            int st = 0;
            if (::waitpid(pid_, &st, 0) != pid_) return false;
            if (WIFEXITED(st) || WIFSIGNALED(st)) {
                end(st);
                return false;
            }
            const int sig = WSTOPSIG(st);
            if (sig == (SIGTRAP | 0x80)) {
                user_regs_struct regs{};
                ::ptrace(PTRACE_GETREGS, pid_, nullptr, &regs);
                const bool entry = static_cast<long>(regs.rax) == -ENOSYS;
                const auto nr = static_cast<long>(regs.orig_rax);
                if (entry || (nr != SYS_write && nr != SYS_pwrite64 && nr != SYS_writev) ||
                    static_cast<long>(regs.rax) <= 0)
                    continue;
                std::error_code ec;
                const fs::path target = fs::read_symlink(
                    "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(static_cast<int>(regs.rdi)), ec);
                if (!ec && std::regex_match(target.filename().string(), file) && ++count >= nth) return true;
            } else if (sig != SIGTRAP) {
                deliver_ = sig;   // a signal of its own (the test's SIGTERM): delivered as it goes on
            }
        }
        return false;
    }

    // Sends `signal` to the held run.
    void send(int signal) { ::kill(pid_, signal); }

    // Lets the run go on, untraced, to its end: its wait status.
    int finish() {
        if (ended_) return status_;
        ::ptrace(PTRACE_DETACH, pid_, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver_)));
        int st = 0;
        ::waitpid(pid_, &st, 0);
        end(st);
        return status_;
    }

private:
    void end(int st) {
        ended_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    pid_t pid_ = -1;
    int deliver_ = 0;
    bool ended_ = false;
    int status_ = -1;
};

// A file name as a pattern: its dots literal.
std::string literal(const std::string& name) { return std::regex_replace(name, std::regex("\\."), "\\."); }
std::regex temporary_of(const std::string& name) { return std::regex(literal(name) + "\\.[A-Za-z0-9]{8}\\.tmp"); }

// The files of a folder and its CSV folder, by relative name.
std::map<std::string, std::string> files_of(const fs::path& dir) {
    std::map<std::string, std::string> all = folder_files(dir);
    if (fs::is_directory(dir / "c"))
        for (auto& [name, text] : folder_files(dir / "c")) all["c/" + name] = std::move(text);
    for (const char* t : {"traced.out.txt", "traced.err.txt", "rivnet.out.txt", "rivnet.err.txt"}) all.erase(t);
    return all;
}

const std::vector<std::string> OUTPUTS = {"LONG.OUT", "LONG.DMP", "LONG.BAL",  "RESTART.OUT", "SCRATCH.TMP",
                                          "r.nc",     "p.html",   "c/heads.csv", "c/velocities.csv",
                                          "c/flows.csv"};

TEST(KilledRunFiles, EveryNamedFileIsTheEarlierOneAndEveryTemporaryGoesWithTheNextRun) {
    std::vector<std::string> args = {"-q", "--netcdf", "r.nc", "--csv", "c", "--report", "p.html",
                                     "--record-every", "1", "LONG.DAT"};
    // A build without NetCDF runs the same without the NetCDF file.
    const bool nc = netcdf_available();
    std::vector<std::string> outputs = OUTPUTS;
    if (!nc) {
        args.erase(args.begin() + 1, args.begin() + 3);
        std::erase(outputs, "r.nc");
    }
    struct Case {
        const char* what;
        const char* first_term_at;   // "" = no first SIGTERM; else a file held after its writes
        int first_term_nth;
        const char* held_at;         // the file the run is held after a write to (its temporary)
        int nth;
        int last_signal;             // SIGKILL, or SIGTERM for the second SIGTERM
        const char* left;            // the temporary the run leaves
        std::set<std::string> kept;  // the named files still the earlier run's (the others are already this run's)
    };
    const std::vector<Case> cases = {
        {"SIGKILL while the CSV records go out", "", 0, "heads.csv.", 2, SIGKILL, "c/heads.csv", {"r.nc", "p.html", "RESTART.OUT", "c/heads.csv", "c/velocities.csv", "c/flows.csv"}},
        {"a second SIGTERM while the last CSV records go out", "LONG.OUT", 20, "heads.csv.", 1, SIGTERM,
         "c/heads.csv", {"p.html", "RESTART.OUT", "c/heads.csv", "c/velocities.csv", "c/flows.csv"}},
        {"a second SIGTERM while the page is written", "LONG.OUT", 20, "p.html.", 1, SIGTERM, "p.html", {"p.html", "RESTART.OUT"}},
        {"SIGKILL while the NetCDF records go out", "", 0, "r.nc.", 3, SIGKILL, "r.nc", {"r.nc", "p.html", "RESTART.OUT", "c/heads.csv", "c/velocities.csv", "c/flows.csv"}},
        {"SIGKILL while the restart deck is written", "", 0, "RESTART.OUT.", 1, SIGKILL, "RESTART.OUT", {"RESTART.OUT"}},
    };
    for (const Case& c : cases) {
        if (!nc && std::string(c.left) == "r.nc") continue;
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_dir("killed-files");
        write_file(dir / "LONG.DAT", long_estuary(7200));
        Child earlier = spawn(dir, args);
        ASSERT_EQ(earlier.wait(), 0) << earlier.err();
        const auto before = files_of(dir);
        for (const std::string& f : outputs) ASSERT_EQ(before.count(f), 1u) << f;

        {
            TracedRun run(dir, args);
            if (*c.first_term_at) {
                ASSERT_TRUE(run.hold_after_write(std::regex(literal(c.first_term_at)), c.first_term_nth));
                run.send(SIGTERM);
            }
            const std::string held = std::string(c.held_at).substr(0, std::strlen(c.held_at) - 1);
            ASSERT_TRUE(run.hold_after_write(temporary_of(held), c.nth)) << "the run never wrote " << held;
            run.send(c.last_signal);
            EXPECT_EQ(run.finish(), 128 + c.last_signal);
        }

        // The named outputs not yet replaced are the earlier run's (the
        // listing, the dump and the balance file are the killed run's own).
        const auto after = files_of(dir);
        for (const std::string& f : c.kept) {
            if (!nc && f == "r.nc") continue;
            ASSERT_EQ(after.count(f), 1u) << f;
            EXPECT_TRUE(after.at(f) == before.at(f)) << f << " is not the earlier run's";
        }
        // Whatever else is there is a temporary of an output, by its name, and
        // the one the kill fell on is among them.
        bool found = false;
        for (const auto& [name, text] : after) {
            if (before.count(name) || name == ".rivnet.lock") continue;   // the lock file: taken over by the next run
            bool of_an_output = false;
            for (const std::string& f : outputs) {
                if (fs::path(f).parent_path() != fs::path(name).parent_path()) continue;
                of_an_output = of_an_output || is_temporary_of(fs::path(f).filename().string(), name);
            }
            EXPECT_TRUE(of_an_output) << name << " is left and is no temporary of an output";
            found = found || is_temporary_of(fs::path(c.left).filename().string(), name);
            // A CSV temporary holds whole lines, each with the header's columns.
            if (name.starts_with("c/")) {
                EXPECT_TRUE(text.ends_with("\n")) << name << " ends inside a line (" << text.size() << " bytes)";
                const auto lines = records(text);
                ASSERT_FALSE(lines.empty());
                const auto commas = std::count(lines[0].begin(), lines[0].end(), ',');
                for (std::size_t k = 1; k < lines.size(); ++k)
                    if (std::count(lines[k].begin(), lines[k].end(), ',') != commas) {
                        ADD_FAILURE() << name << " line " << k + 1 << " is cut: " << lines[k].substr(0, 80);
                        break;
                    }
            }
        }
        EXPECT_TRUE(found) << "no temporary of " << c.left << " was left";

        // The next run writing the same files removes every temporary.
        Child next = spawn(dir, args);
        ASSERT_EQ(next.wait(), 0) << next.err();
        for (const auto& [name, text] : files_of(dir))
            EXPECT_FALSE(name.ends_with(".tmp") && name != "SCRATCH.TMP") << name << " is still there";
    }
}

}  // namespace
}  // namespace rivnet::test

#endif
