// Placeholder until this subsystem is built.
#include "quality/quality.h"

namespace rivnet {
void size_sample_buffers(Run&) {}
void scratch_initial_entry(Run&) {}
void scratch_after_step(Run&) {}
real MEAN(const Run&, const std::vector<real>&, int, int) { return 0; }
void AVGSG(Run&) {}
void SUMRY1(Run&) {}
void SUMRY2(Run&) {}
void RIVDUM(Run&) {}
}  // namespace rivnet
