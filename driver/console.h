// The console of a batch run (rivnet DECK, not quiet, without --screens):
// a short header once the deck is read (the deck, its titles, the network
// and the cycles), and at the end the status, the wall time and every file
// the run wrote, with its size. The message screens are the dialogue's.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "frontend/options.h"
#include "rivnet/simulation.h"

namespace rivnet {

class BatchConsole {
public:
    // `out` receives the console; `err` is the run's standard error (neither
    // counts as a file the run wrote, when they are files).
    BatchConsole(std::FILE* out, std::FILE* err)
        : out_(out), err_(err), start_(std::chrono::steady_clock::now()) {}

    // Once the run is set up: writes the header and notes the files the run
    // may write (its own and those of the outputs `outputs` attached), as
    // they are before it goes on.
    void set_up(Simulation& sim, const FrontOutputs& outputs);
    // After the run: its status line and the files it wrote.
    void finish(int status);

private:
    struct Candidate {
        std::string path;
        bool written = false;   // opened by this run before set_up
        bool existed = false;
        struct stat before {};
    };
    std::FILE* out_;
    std::FILE* err_;
    std::chrono::steady_clock::time_point start_;
    std::vector<Candidate> files_;
    // The folders of the listing, of the fixed files and of the CSV files,
    // as they were: a file new or changed there at the end is the run's too
    // (a quality scenario's files, say).
    std::vector<std::string> folders_;
    std::vector<Candidate> seen_;
    bool set_up_ = false;
    RunResult result_;
    double days_ = 0;
};

}  // namespace rivnet
