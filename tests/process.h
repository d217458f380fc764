// Test helper: the built program run as a child process, its standard
// streams on files, with a time limit so that a hang fails instead of
// blocking the tests.
#pragma once

#include <fcntl.h>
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

    std::string out() const { return read_file(dir / (tag + ".out.txt")); }
    std::string err() const { return read_file(dir / (tag + ".err.txt")); }

    // Waits at most `limit` for the child; kills it when it is late.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int st = 0;
            const pid_t got = ::waitpid(pid, &st, WNOHANG);
            if (got == pid) {
                signalled = WIFSIGNALED(st);
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status;
            }
            if (std::chrono::steady_clock::now() > end) {
                timed_out = true;
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &st, 0);
                status = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Starts the program in `dir` with `args`. Standard input is `in` ("" =
// /dev/null), or the read end of a pipe when `in_fd` >= 0.
inline Child spawn(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const std::string& tag = "rivnet", const std::string& in = "", int in_fd = -1) {
    Child c;
    c.dir = dir;
    c.tag = tag;
    const std::string out = (dir / (tag + ".out.txt")).string();
    const std::string err = (dir / (tag + ".err.txt")).string();
    std::vector<std::string> argv_s = {RIVNET_EXE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    c.pid = ::fork();
    if (c.pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(121);
        const int i = in_fd >= 0 ? in_fd : ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0) ::_exit(122);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return c;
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

// Every regular file of a folder, by name, with its bytes.
inline std::map<std::string, std::string> folder_files(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = read_file(e.path());
    return files;
}

}  // namespace rivnet::test
