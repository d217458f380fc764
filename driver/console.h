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

#include "rivnet/simulation.h"

namespace rivnet {

class BatchConsole {
public:
    explicit BatchConsole(std::FILE* out) : out_(out), start_(std::chrono::steady_clock::now()) {}

    // Once the run is set up: writes the header and notes the files the run
    // may write, as they are before it goes on.
    void set_up(Simulation& sim);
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
    std::chrono::steady_clock::time_point start_;
    std::vector<Candidate> files_;
    bool set_up_ = false;
    RunResult result_;
    double days_ = 0;
};

}  // namespace rivnet
