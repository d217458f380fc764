#include <gtest/gtest.h>
#include "records/units.h"
TEST(Records, Placeholder) {}
