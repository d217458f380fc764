// Runs a program and writes its peak resident set and exit status to a file.
//
//     peak_rss RESULT_FILE PROGRAM [ARGS...]
//
// RESULT_FILE receives one line: the child's peak resident set in kilobytes
// (wait4), its exit status and the processor time it used (user + system,
// seconds). A launcher of its own is needed because a
// child forked from a large process (the benchmark's Python driver) starts
// with that process's pages counted in its peak.
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_rss RESULT_FILE PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) < 0) return 2;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::FILE* f = std::fopen(argv[1], "w")) {
        const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        std::fprintf(f, "%ld %d %.6f\n", ru.ru_maxrss, code, cpu);
        std::fclose(f);
    }
    return code;
}
