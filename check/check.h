// `rivnet check DECK`: reads a deck (and the restart input of a restart
// deck) without running the model, lists every problem that would stop the
// run and the warnings a modeller wants before a long run.
#pragma once

#include <cstdio>
#include <string>

#include "run/findings.h"

namespace rivnet::check {

struct CheckOptions {
    std::string deck;           // the input data set
    std::string restart_from;   // restart input ("" = RESTART.INP in the current directory)
    bool json = false;          // findings as JSON instead of text
    int max_junctions = 0;      // capacity of the run (0 = 200), as --max-junctions
    int max_channels = 0;       // as --max-channels
    bool strict = false;        // as the run's --strict: its warnings of the set-up become problems
    int stream_wait = 60;       // seconds a deck that is a stream may send nothing
};

// Reads the deck, confirms the first refusal with the run's own reader,
// and adds the warnings.
Report check_deck(const CheckOptions& opt);

// True when `f` is the problem the run names in its stop message
// ("FILE, line N[, columns A-B (DESC)]: REASON" or a bare REASON).
bool is_stop_message_of(const Finding& f, const std::string& stop_message);

// The command: argv[0] is the word that chose it ("check" or "--check").
// Exit status 0 when nothing would stop the run (warnings allowed), 1 when
// the run is likely to stop at the velocity limit, 2 when something would
// refuse the deck, 64 for a bad command line.
int check_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace rivnet::check
