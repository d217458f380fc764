// SIGINT and SIGTERM of the program: the first asks the run to stop at the
// end of the current cycle, a second ends the process at once.
#pragma once

#include <atomic>

namespace rivnet {

// Installs the handlers. `restart_calls` false lets a signal end a wait on
// the keyboard (the dialogue); true lets interrupted writes carry on.
void install_interrupt_handlers(bool restart_calls);
// Changes that choice of installed handlers (nothing when none are).
void restart_calls_after_interrupt(bool restart_calls);
// The number of the first signal received, 0 before any: a run obeys it as
// its own interrupt_signal (Options::interrupt_source). It lives as long as
// the process.
const std::atomic<int>* interrupt_flag();

}  // namespace rivnet
