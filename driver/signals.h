// SIGINT and SIGTERM of the program: the first asks the run to stop at the
// end of the current cycle (the run's interrupt_signal), a second ends the
// process at once.
#pragma once

#include <atomic>

namespace rivnet {

// Installs the handlers. `restart_calls` false lets a signal end a wait on
// the keyboard (the dialogue); true lets interrupted writes carry on.
void install_interrupt_handlers(bool restart_calls);
// Changes the restart_calls choice of installed handlers (no effect when
// none are installed).
void restart_calls_after_interrupt(bool restart_calls);
// The run whose interrupt_signal the handlers set (nullptr: none); a signal
// that came before it was attached is passed on at once. No effect unless
// the handlers are installed.
void attach_interrupt(std::atomic<int>* target);

}  // namespace rivnet
