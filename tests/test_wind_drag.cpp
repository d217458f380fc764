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

// The inline arctangent stays within 2^-50 of the extended atan2 (itself
// within 2^-63 of the exact value) for pairs of reals of every size and
// sign, around the centre switches and the octant boundaries, and for the
// signed zeros and infinities; both zero or both infinite give a NaN (the wind then takes
// the extended form).
TEST(WindDrag, ArctangentWithinItsBound) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    std::uniform_int_distribution<int> expo(-30, 30);
    long checked = 0, outside = 0;
    ext worst = 0;
    auto check = [&](real y, real x) {
        ++checked;
        const ext exact = std::atan2(wide(y), wide(x));
        const double a = arctangent(y, x);
        const ext e = std::fabs(wide(0) + a - exact);
        if (e > worst) worst = e;
        if (!(e <= 0x1p-50L) || std::signbit(a) != std::signbit(exact)) {
            if (++outside <= 5) ADD_FAILURE() << "atan2(" << y << ", " << x << "): " << a;
        }
    };
    for (int i = 0; i < 2'000'000; ++i) {
        const real y = std::ldexp(uni(gen), i % 4 == 0 ? expo(gen) : 0);
        const real x = std::ldexp(uni(gen), i % 4 == 1 ? expo(gen) : 0);
        check(y, x);
    }
    // Ratios at the switches tan(pi/16), tan(3 pi/16), 1, and their
    // neighbours, in every octant.
    for (double r : {0.19891236737965800691, 0.66817863791929891999, 1.0}) {
        real x = 1.0f;
        real y = static_cast<real>(r);
        for (int k = 0; k < 8; ++k) y = std::nextafter(y, 0.0f);
        for (int k = 0; k < 16; ++k, y = std::nextafter(y, 2.0f))
            for (real sx : {1.0f, -1.0f})
                for (real sy : {1.0f, -1.0f}) {
                    check(sy * y, sx * x);
                    check(sy * x, sx * y);
                }
    }
    for (real x : {1.0f, -1.0f, 3.5f, -1e-30f})
        for (real y : {0.0f, -0.0f}) {
            check(y, x);
            check(x, y);
        }
    EXPECT_TRUE(std::isnan(arctangent(0.0, 0.0)));
    EXPECT_TRUE(std::isnan(arctangent(INFINITY, -INFINITY)));
    check(INFINITY, 1.0f);
    check(-2.0f, -INFINITY);
    std::printf("arctangent: %ld pairs, largest error %.3Lg (bound %.3g), %ld outside\n", checked, worst,
                0x1p-50, outside);
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace rivnet
