// Test helper: the built program (or another) run as a child process, its
// standard streams on files, with a time limit so that a hang fails instead
// of blocking the tests, and its peak memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace rivnet::test {

struct Child {
    pid_t pid = -1;
    std::filesystem::path dir;      // its current directory, where out.txt and err.txt go
    std::string tag;                // names its stdout and stderr files
    int status = -1;                // exit status, or 128 + signal when killed
    bool signalled = false;
    bool timed_out = false;
    long peak_kb = 0;               // peak resident set, kilobytes

    std::string out() const { return read_file(dir / (tag + ".out.txt")); }
    std::string err() const { return read_file(dir / (tag + ".err.txt")); }

    // Waits at most `limit` for the child; kills it when it is late.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int st = 0;
            rusage ru{};
            const pid_t got = ::wait4(pid, &st, WNOHANG, &ru);
            if (got == pid) {
                signalled = WIFSIGNALED(st);
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                peak_kb = ru.ru_maxrss;
                return status;
            }
            if (std::chrono::steady_clock::now() > end) {
                timed_out = true;
                ::kill(pid, SIGKILL);
                ::wait4(pid, &st, 0, &ru);
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                peak_kb = ru.ru_maxrss;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// The estuary deck made long, for the runs a test interrupts, kills or
// holds: a 5 s step, `cycles` cycles, a printout every quarter of an hour
// (180 cycles) and no summary file.
inline std::string long_estuary(int cycles) {
    auto lines = records(read_file(std::string(RIVNET_SOURCE_DIR) + "/examples/estuary/ESTUARY.DAT"));
    char control[64];
    std::snprintf(control, sizeof control, "   40   44%5d   5.    0   1.  0 0   6.  0 0", cycles);
    lines[3] = control;
    lines[5] = "    0.2500    0.2500   11";
    lines[8] = "    0   1.  0 0  24.   40    4";
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// Starts `program` (found on PATH when it has no /) in `dir` with `args`.
// Standard input is `in` ("" = /dev/null), or the read end of a pipe when
// `in_fd` >= 0; with `address_space_mb` the child's address space is limited
// to that (not for a program built with the address sanitizer, which
// reserves far more).
inline Child spawn_program(const std::string& program, const std::filesystem::path& dir,
                           const std::vector<std::string>& args, const std::string& tag = "rivnet",
                           const std::string& in = "", int in_fd = -1, long address_space_mb = 0) {
    Child c;
    c.dir = dir;
    c.tag = tag;
    const std::string out = (dir / (tag + ".out.txt")).string();
    const std::string err = (dir / (tag + ".err.txt")).string();
    std::vector<std::string> argv_s = {program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    c.pid = ::fork();
    if (c.pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(121);
#if !defined(__SANITIZE_ADDRESS__)
        if (address_space_mb > 0) {
            const rlim_t bytes = static_cast<rlim_t>(address_space_mb) * 1024 * 1024;
            const rlimit lim{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &lim);
        }
#else
        (void)address_space_mb;
#endif
        const int i = in_fd >= 0 ? in_fd : ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0) ::_exit(122);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return c;
}

// The built program.
inline Child spawn(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const std::string& tag = "rivnet", const std::string& in = "", int in_fd = -1) {
    return spawn_program(RIVNET_EXE, dir, args, tag, in, in_fd);
}

// A whole run of `args` (args[0] the program) in `dir` with a time limit:
// its status, peak resident set and standard streams.
struct ChildRun {
    int status = -1;         // exit status, 128 + signal when killed by one
    bool timed_out = false;  // killed at the time limit
    long peak_kb = 0;        // peak resident set, kilobytes
    std::string out, err;    // standard output and standard error
};

inline ChildRun run_child(const std::vector<std::string>& args, const std::filesystem::path& dir,
                          std::chrono::seconds limit = std::chrono::seconds(30), long address_space_mb = 0) {
    Child c = spawn_program(args.at(0), dir, {args.begin() + 1, args.end()}, ".child", "", -1,
                            address_space_mb);
    ChildRun run;
    if (c.pid < 0) return run;
    run.status = c.wait(limit);
    run.timed_out = c.timed_out;
    run.peak_kb = c.peak_kb;
    run.out = c.out();
    run.err = c.err();
    std::error_code ec;
    std::filesystem::remove(dir / ".child.out.txt", ec);
    std::filesystem::remove(dir / ".child.err.txt", ec);
    return run;
}

// Waits until `ready()` holds, at most `limit`; false when it never did.
inline bool wait_until(const std::function<bool()>& ready,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Waits until `ready()` holds, looking with the child held stopped (SIGSTOP)
// so that it cannot end between a look and what the test does next: true
// with the child still stopped (SIGCONT lets it go on), false when it
// ended first (left for Child::wait) or `limit` passed.
inline bool hold_when(const Child& c, const std::function<bool()>& ready,
                      std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        ::kill(c.pid, SIGSTOP);
        siginfo_t info{};
        if (::waitid(P_PID, c.pid, &info, WSTOPPED | WEXITED | WNOWAIT) != 0 || info.si_code != CLD_STOPPED)
            return false;
        ::waitid(P_PID, c.pid, &info, WSTOPPED);   // takes the stop's report
        if (ready()) return true;
        ::kill(c.pid, SIGCONT);
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Every regular file of a folder, by name, with its bytes.
inline std::map<std::string, std::string> folder_files(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = read_file(e.path());
    return files;
}

}  // namespace rivnet::test
