// The fast wind drag gives the very 32-bit results of the extended form,
// over a sweep of winds, directions, velocities and depths, and in the
// cancelling cases where the water moves with the wind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "boundary/wind_drag.h"

namespace rivnet {
namespace {

bool same_real(real a, real b) {
    std::uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y || (std::isnan(a) && std::isnan(b));
}

real radians(real deg) { return store(wide(deg) * 3.1416f / 180); }

int mismatches(real speed, real wdeg, real cdeg, real vel, real depth) {
    const real dir = radians(wdeg);
    const real theta = radians(cdeg);
    const real v = vel == 0 ? 1.0E-6f : vel;
    const WindNow w = wind_now(speed, dir);
    const real fast = wind_drag(w, theta, std::sin(wide(theta)), std::cos(wide(theta)), vel, v, depth);
    const real ref = wind_drag_reference(speed, dir, theta, vel, v, depth);
    if (same_real(fast, ref)) return 0;
    ADD_FAILURE() << "S " << speed << " D " << wdeg << " theta " << cdeg << " V " << vel << " R " << depth
                  << ": fast " << fast << " extended " << ref;
    return 1;
}

TEST(WindDrag, FastFormMatchesTheExtendedFormOverASweep) {
    std::mt19937 gen(20261222);
    std::uniform_real_distribution<float> speed(0.0f, 30.0f), deg(0.0f, 360.0f), vel(-3.0f, 3.0f),
        depth(0.3f, 20.0f);
    int bad = 0;
    const int n = 1000000;
    for (int i = 0; i < n && bad < 20; ++i) {
        const float s = i % 17 == 0 ? std::round(speed(gen)) : speed(gen);   // whole speeds, as on cards
        const float wd = i % 5 == 0 ? std::round(deg(gen)) : deg(gen);
        const float cd = i % 3 == 0 ? std::round(deg(gen)) : deg(gen);
        const float v = i % 101 == 0 ? 0.0f : vel(gen);
        bad += mismatches(s, wd, cd, v, depth(gen));
    }
    std::printf("%d wind cases checked, %d mismatches\n", n, bad);
    EXPECT_EQ(bad, 0);
}

TEST(WindDrag, WaterMovingWithTheWindAndOtherEdges) {
    int bad = 0;
    const float dirs[] = {0, 45, 90, 180, 270, 315, 350, 359};
    for (float d : dirs) {
        for (float s : {0.0f, 1.0f, 2.5f, 10.0f}) {
            bad += mismatches(s, d, d, s, 5.0f);            // water at the wind's speed, same direction
            bad += mismatches(s, d, d, -s, 5.0f);           // against it
            bad += mismatches(s, d, store(wide(d) + 90), 0.0f, 5.0f);   // across, still water
            bad += mismatches(s, d, store(wide(d) + 180), s, 2.0f);
            bad += mismatches(s, d, d, store(wide(s) * 0.999f), 0.5f);
        }
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace rivnet
