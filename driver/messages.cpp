// Placeholder until this subsystem is built.
#include "driver/messages.h"

namespace rivnet {
void GETMES(Run&, int) {}
void PRTSCR(Run&, int, const char (*)[50]) {}
void CLRSCR(Run&) {}
}  // namespace rivnet
