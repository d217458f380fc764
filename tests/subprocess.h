// Runs a program as a child process with a time limit, and reports its exit
// status, its peak resident set and what it wrote on standard error. For
// tests that must survive a hang or a runaway allocation of the program.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace rivnet::test {

struct ChildRun {
    int status = -1;         // exit status, 128 + signal when killed by one
    bool timed_out = false;  // killed at the time limit
    long peak_kb = 0;        // peak resident set, kilobytes
    std::string out, err;    // standard output and standard error
};

// Runs `args` (args[0] the program) in `dir`, standard input from /dev/null;
// with `address_space_mb` its address space is limited to that (not for a
// program built with the address sanitizer, which reserves far more).
inline ChildRun run_child(const std::vector<std::string>& args, const std::filesystem::path& dir,
                          std::chrono::seconds limit = std::chrono::seconds(30), long address_space_mb = 0) {
    ChildRun run;
    const std::filesystem::path out = dir / ".child.out", err = dir / ".child.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        if (address_space_mb > 0) {
            const rlim_t bytes = static_cast<rlim_t>(address_space_mb) * 1024 * 1024;
            const rlimit lim{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &lim);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) return run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    rusage ru{};
    for (;;) {
        const pid_t done = ::wait4(pid, &wstatus, WNOHANG, &ru);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            run.timed_out = true;
            ::kill(pid, SIGKILL);
            ::wait4(pid, &wstatus, 0, &ru);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.peak_kb = ru.ru_maxrss;
    run.out = read_file(out);
    run.err = read_file(err);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    std::filesystem::remove(err, ec);
    return run;
}

}  // namespace rivnet::test
