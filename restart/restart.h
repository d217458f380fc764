// The restart deck written at the end of a completed run.
#pragma once

#include "engine/run.h"

namespace rivnet {

void RESTRT(Run& r);   // writes unit 9 (open) and the listing echo

}  // namespace rivnet
