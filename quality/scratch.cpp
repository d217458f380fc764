// Placeholder until this subsystem is built.
#include "quality/quality.h"

namespace rivnet {
void size_sample_buffers(Run&) { stop_run(Exit::InputError, "not built yet"); }
void scratch_initial_entry(Run&) { stop_run(Exit::InputError, "not built yet"); }
void scratch_after_step(Run&) { stop_run(Exit::InputError, "not built yet"); }
real MEAN(const Run&, const std::vector<real>&, int, int) { stop_run(Exit::InputError, "not built yet"); }
void AVGSG(Run&) { stop_run(Exit::InputError, "not built yet"); }
void SUMRY1(Run&) { stop_run(Exit::InputError, "not built yet"); }
void SUMRY2(Run&) { stop_run(Exit::InputError, "not built yet"); }
void RIVDUM(Run&) { stop_run(Exit::InputError, "not built yet"); }
}  // namespace rivnet
