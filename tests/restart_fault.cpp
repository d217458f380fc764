// The tests' definition of the restart writer's seam, linked in place of the
// program's (restart/restart_seam.cpp). Each test runs in a process of its
// own, so one fault at a time is enough.
#include "tests/restart_fault.h"

#include "restart/restart.h"

namespace rivnet {
namespace {
std::function<void()>& planted() {
    static std::function<void()> f;
    return f;
}
}  // namespace

void between_restart_groups(Run&) {
    if (planted()) planted()();
}

namespace test {
RestartFault::RestartFault(std::function<void()> f) { planted() = std::move(f); }
RestartFault::~RestartFault() { planted() = nullptr; }
}  // namespace test

}  // namespace rivnet
