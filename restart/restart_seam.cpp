// The restart writer's seam between its junction and channel records: the
// program does nothing there (restart/restart.h). This file holds nothing
// else, so that a build that defines the function itself (the tests') never
// links it.
#include "restart/restart.h"

namespace rivnet {

void between_restart_groups(Run&) {}

}  // namespace rivnet
