// "The run stops": one exception, thrown where the condition is found and
// caught only by the driver, which writes the message, closes the units and
// returns the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace rivnet {

enum class Exit : int {
    Completed = 0,
    InputError = 2,      // a refused deck, card, field or file
    VelocityLimit = 3,   // the velocity limit or a channel running dry
    FileError = 4,       // an output file could not be opened or written
    Usage = 64,          // bad command line
    Internal = 70,       // a fault of the program itself (not of the deck)
    Busy = 75,           // another run holds the working folder
    Interrupted = 130,   // stopped at the end of a cycle after SIGINT
    Terminated = 143,    // stopped at the end of a cycle after SIGTERM
};

// The exit status of a run stopped after `signal` (SIGTERM 15 gives
// Terminated, any other signal Interrupted).
inline Exit exit_for_signal(int signal) { return signal == 15 ? Exit::Terminated : Exit::Interrupted; }

struct RunStop : std::runtime_error {
    Exit code;
    // When true the message is also written as the listing's last line
    // (record errors). Lines the system writes itself through its own
    // layouts are already on the listing; they are only repeated on stderr.
    bool to_listing;
    RunStop(Exit c, std::string message, bool listing)
        : std::runtime_error(std::move(message)), code(c), to_listing(listing) {}
};

// The run stops with `message` on standard error (and on the listing when
// `listing` is true).
[[noreturn]] inline void stop_run(Exit code, std::string message, bool listing = false) {
    throw RunStop(code, std::move(message), listing);
}

}  // namespace rivnet
