// Entry point of the rivnet program.
#include "driver/driver.h"

int main(int argc, char** argv) { return rivnet::rivnet_main(argc, argv); }
