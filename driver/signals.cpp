// The handlers of SIGINT and SIGTERM. A handler may only touch lock-free
// atomics and call async-signal-safe functions: it stores the signal number
// where the run looks at the end of each cycle, and on a second signal puts
// the default action back and raises the signal again.
#include "driver/signals.h"

#include <csignal>

namespace rivnet {
namespace {

std::atomic<bool> installed{false};
std::atomic<int> received{0};   // the first signal, 0 = none yet

extern "C" void on_interrupt(int sig) {
    if (received.exchange(sig) == 0) return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);   // delivered when this handler returns
}

}  // namespace

void install_interrupt_handlers(bool restart_calls) {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sa.sa_flags = restart_calls ? SA_RESTART : 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    installed.store(true);
}

void restart_calls_after_interrupt(bool restart_calls) {
    if (installed.load()) install_interrupt_handlers(restart_calls);
}

const std::atomic<int>* interrupt_flag() { return &received; }

}  // namespace rivnet
