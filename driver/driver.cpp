// Placeholder until this subsystem is built.
#include "driver/driver.h"

namespace rivnet {
int RIVNET4(Options, std::FILE*, std::FILE*, std::FILE*) { return 2; }
int rivnet_main(int, char**) { return 2; }
}  // namespace rivnet
