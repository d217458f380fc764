// The double forms of the step's formulas give the very reals of their
// extended forms: each form over at least 10^6 cases mixing reals of every
// size, short reals whose exact results often lie on a rounding midpoint,
// and near-equal pairs whose differences cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "hydraulics/step_numbers.h"

namespace rivnet {
namespace {

using namespace step_numbers;

bool same_real(real a, real b) {
    std::uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y || (std::isnan(a) && std::isnan(b));
}

// Reals of three kinds, a third each: any real of magnitude 2^-20 .. 2^20,
// a short real (at most 6 significant bits) of magnitude 2^-6 .. 2^6, and
// a real within a few units of its last place of `near`.
struct Reals {
    std::mt19937 gen;
    explicit Reals(unsigned seed) : gen(seed) {}
    real any(int lo = -20, int hi = 20) {
        std::uniform_real_distribution<float> m(0.5f, 1.0f);
        std::uniform_int_distribution<int> e(lo, hi);
        return sign() * std::ldexp(m(gen), e(gen));
    }
    real shortish() {
        std::uniform_int_distribution<int> k(1, 63), e(-12, 0);
        return sign() * std::ldexp(static_cast<float>(k(gen)), e(gen));
    }
    real near(real v) {
        std::uniform_int_distribution<int> k(-4, 4);
        real r = v;
        for (int i = k(gen); i != 0; i += i < 0 ? 1 : -1) r = std::nextafter(r, i < 0 ? -INFINITY : INFINITY);
        return r;
    }
    real mixed(real partner = 1.0f) {
        switch (gen() % 3) {
        case 0: return any();
        case 1: return shortish();
        default: return near(partner);
        }
    }
    real positive() { return std::fabs(mixed()) + 1e-30f; }
    real sign() { return gen() % 2 ? 1.0f : -1.0f; }
};

struct Form {
    const char* name;
    std::function<bool(Reals&)> one;   // true when the fast form matched the extended form
};

TEST(StepNumbers, DoubleFormsMatchTheExtendedForms) {
    const Form forms[] = {
        {"mean_change", [](Reals& g) {
             const real a = g.mixed(), b = g.mixed(a), c = g.mixed(), d = g.mixed(c);
             return same_real(mean_change(a, b, c, d), mean_change_ext(a, b, c, d));
         }},
        {"slope", [](Reals& g) {
             const real a = g.mixed(), b = g.mixed(a), c = g.positive();
             return same_real(slope(a, b, c), slope_ext(a, b, c));
         }},
        {"velocity_gradient", [](Reals& g) {
             const real sl = g.mixed(), u = g.mixed(), r = g.positive();
             const real dhdt = g.gen() % 2 ? g.near(-(sl * u)) : g.mixed();   // cancelling sums too
             return same_real(velocity_gradient(sl, u, dhdt, r), velocity_gradient_ext(sl, u, dhdt, r));
         }},
        {"friction_term", [](Reals& g) {
             const real u = g.mixed(), cf = g.mixed();
             return same_real(friction_term(u, cf), friction_term_ext(u, cf));
         }},
        {"rate_sum", [](Reals& g) {
             const real a = g.mixed(), b = g.mixed(), c = g.gen() % 2 ? g.near(-b) : g.mixed(), d = g.mixed();
             return same_real(rate_sum(a, b, c, d), rate_sum_ext(a, b, c, d));
         }},
        {"plus_product", [](Reals& g) {
             const real b = g.mixed(), c = g.mixed();
             const real a = g.gen() % 2 ? g.near(-(b * c)) : g.mixed();
             return same_real(plus_product(a, b, c), plus_product_ext(a, b, c));
         }},
        {"head_after", [](Reals& g) {
             const real h = g.mixed(), S = g.mixed(), span = g.positive(), surf = g.positive();
             return same_real(head_after(h, S, span, surf), head_after_ext(h, S, span, surf));
         }},
        {"volume_after", [](Reals& g) {
             const real v = g.mixed(), hn = g.mixed(), ho = g.mixed(hn), surf = g.positive();
             return same_real(volume_after(v, hn, ho, surf), volume_after_ext(v, hn, ho, surf));
         }},
    };
    unsigned seed = 1;
    for (const Form& f : forms) {
        Reals g(seed++);
        const int n = 1'000'000;
        int bad = 0;
        for (int i = 0; i < n; ++i) bad += !f.one(g);
        std::printf("%s: %d cases, %d mismatches\n", f.name, n, bad);
        EXPECT_EQ(bad, 0) << f.name;
    }
}

// A + B * C where B * C = h (1 - 2^-2j), h half a unit of A's last place:
// the exact sum lies just short of a midpoint, double rounds it onto the
// midpoint (and then to even), extended does not. Without its check the
// double form gets about half of these wrong.
TEST(StepNumbers, SumsJustShortOfAMidpoint) {
    std::mt19937 gen(99);
    std::uniform_int_distribution<int> j(12, 26), e(-10, 10);
    std::uniform_int_distribution<std::uint32_t> frac(0, (1u << 23) - 1);
    int bad = 0, cases = 0;
    for (int i = 0; i < 200'000; ++i) {
        const std::uint32_t bits = (static_cast<std::uint32_t>(127 + e(gen)) << 23) | frac(gen);
        real a;
        std::memcpy(&a, &bits, 4);
        const int k = j(gen);
        const real half = std::ldexp(std::nextafter(a, INFINITY) - a, -1);
        const real b = half * (1.0f + std::ldexp(1.0f, -k)), c = 1.0f - std::ldexp(1.0f, -k);
        for (real s : {1.0f, -1.0f}) {
            ++cases;
            bad += !same_real(plus_product(s * a, s * b, c), plus_product_ext(s * a, s * b, c));
        }
    }
    std::printf("plus_product near midpoints: %d cases, %d mismatches\n", cases, bad);
    EXPECT_EQ(bad, 0);
}

// Sums whose exact value lies on a point halfway between two reals (four
// reals, one of them half a unit of the last place of the others' sizes): no error bound settles them, the exactness test
// does, and the result is the extended form's. The fast form must also give
// up whenever a sum was not exact and the bound straddles.
TEST(StepNumbers, ExactSumsOnAMidpointStand) {
    std::mt19937 gen(4242);
    std::uniform_int_distribution<int> e(-8, 4), m(-(1 << 20), 1 << 20);
    std::uniform_int_distribution<std::uint32_t> frac(0, (1u << 23) - 1);
    auto any = [&](int ex) {
        const std::uint32_t bits = (static_cast<std::uint32_t>(127 + ex) << 23) | frac(gen);
        real v;
        std::memcpy(&v, &bits, 4);
        return gen() % 2 ? v : -v;
    };
    long cases = 0, bad = 0, by_exactness = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        const int ex = e(gen);
        // c and d: whole multiples of a unit of a's last place.
        const real a = any(ex), c = std::ldexp(static_cast<real>(m(gen)), ex - 23),
                   d = std::ldexp(static_cast<real>(m(gen)), ex - 23);
        // b: half a unit of a's last place, so that a + b is a midpoint.
        const real b = std::ldexp(1.0f, ex - 24) * (gen() % 2 ? 1.0f : -1.0f);
        const real order[4][4] = {{a, b, c, d}, {b, a, c, d}, {c, d, a, b}, {a, c, b, d}};
        for (const auto& o : order) {
            ++cases;
            bool ok = true;
            const real fast = rate_sum_fast(o[0], o[1], o[2], o[3], ok);
            const double x = ((static_cast<double>(o[0]) + o[1]) + o[2]) + o[3];
            const double size = std::fabs(static_cast<double>(o[0])) + std::fabs(static_cast<double>(o[1])) +
                                std::fabs(static_cast<double>(o[2])) + std::fabs(static_cast<double>(o[3]));
            if (ok && !settles(x, size * BOUND)) ++by_exactness;
            bad += !same_real(rate_sum(o[0], o[1], o[2], o[3]), rate_sum_ext(o[0], o[1], o[2], o[3]));
            bad += ok && !same_real(fast, rate_sum_ext(o[0], o[1], o[2], o[3]));
        }
        const real p = std::ldexp(1.0f, ex - 25) * (gen() % 2 ? 1.0f : -1.0f);   // b * c below
        ++cases;
        bad += !same_real(plus_product(a, p, 2.0f), plus_product_ext(a, p, 2.0f));
    }
    std::printf("sums on midpoints: %ld cases, %ld settled by exactness, %ld mismatches\n", cases, by_exactness,
                bad);
    EXPECT_GT(by_exactness, cases / 10);
    EXPECT_EQ(bad, 0);
}

// Zeros of either sign, infinities and NaNs go to the extended form and
// come out as it gives them.
TEST(StepNumbers, SignedZerosAndNonFiniteValues) {
    const real specials[] = {0.0f, -0.0f, 1.0f, -1.0f, INFINITY, -INFINITY, NAN, 1e-45f, 3e38f};
    int bad = 0;
    for (real a : specials)
        for (real b : specials)
            for (real c : specials) {
                bad += !same_real(mean_change(a, b, c, a), mean_change_ext(a, b, c, a));
                bad += !same_real(slope(a, b, c), slope_ext(a, b, c));
                bad += !same_real(velocity_gradient(a, b, c, a), velocity_gradient_ext(a, b, c, a));
                bad += !same_real(friction_term(a, b), friction_term_ext(a, b));
                bad += !same_real(rate_sum(a, b, c, a), rate_sum_ext(a, b, c, a));
                bad += !same_real(plus_product(a, b, c), plus_product_ext(a, b, c));
                bad += !same_real(head_after(a, b, c, a), head_after_ext(a, b, c, a));
                bad += !same_real(volume_after(a, b, c, a), volume_after_ext(a, b, c, a));
            }
    EXPECT_EQ(bad, 0);
}

// Water at rest: a velocity of 0, equal end heads, ends that do not move
// or move by equal and opposite amounts. Every form is then exact and its
// result a zero of a sign fixed by the operations, so the fast form must
// settle it (a channel at rest takes no extended form) with the extended
// form's zero, sign included (ends that move by equal and opposite amounts,
// whose exact 0 no bound settles, by the exactness test of the scalar
// face). Each row: the double form on the given reals.
TEST(StepNumbers, WaterAtRestSettlesInDouble) {
    struct Case {
        const char* what;
        std::function<real(bool&)> fast;
        std::function<real()> ext;
    };
    Reals g(31);
    int bad = 0, gave_up = 0, cases = 0;
    for (int i = 0; i < 20'000; ++i) {
        const real h = g.mixed(), h2 = g.mixed(h), u = g.mixed(), r = g.positive(), len = g.positive(),
                   cf = g.positive(), sl = g.mixed(), surf = g.positive(), span = g.positive();
        const real z = g.sign() * 0.0f;
        // Short reals, whose sums are exact: ends that move by +m and -m.
        const real a = g.shortish(), b = g.shortish(), m = g.shortish();
        const Case rows[] = {
            {"mean change, ends still", [&](bool& ok) { return mean_change_fast(h, h, h2, h2, ok); },
             [&] { return mean_change_ext(h, h, h2, h2); }},
            {"mean change, ends opposite", [&](bool& ok) {
                 ok = mean_change_exact(a + m, a, b - m, b);   // no bound settles an exact 0
                 return mean_change(a + m, a, b - m, b);
             },
             [&] { return mean_change_ext(a + m, a, b - m, b); }},
            {"slope, equal heads", [&](bool& ok) { return slope_fast(h, h, len, ok); },
             [&] { return slope_ext(h, h, len); }},
            {"velocity gradient at rest", [&](bool& ok) { return velocity_gradient_fast(z, u, z, r, ok); },
             [&] { return velocity_gradient_ext(z, u, z, r); }},
            {"velocity gradient, still water", [&](bool& ok) { return velocity_gradient_fast(sl, z, z, r, ok); },
             [&] { return velocity_gradient_ext(sl, z, z, r); }},
            {"friction at rest", [&](bool& ok) { return friction_term_fast(z, cf, ok); },
             [&] { return friction_term_ext(z, cf); }},
            {"rate sum of zeros", [&](bool& ok) { return rate_sum_fast(z, -z, z, -0.0f, ok); },
             [&] { return rate_sum_ext(z, -z, z, -0.0f); }},
            {"velocity kept", [&](bool& ok) { return plus_product_fast(z, z, span, ok); },
             [&] { return plus_product_ext(z, z, span); }},
            {"head of a still junction", [&](bool& ok) { return head_after_fast(z, z, span, surf, ok); },
             [&] { return head_after_ext(z, z, span, surf); }},
            {"volume of a still junction", [&](bool& ok) { return volume_after_fast(z, h, h, surf, ok); },
             [&] { return volume_after_ext(z, h, h, surf); }},
        };
        for (const Case& c : rows) {
            ++cases;
            bool ok = true;
            const real x = c.fast(ok);
            if (!ok) {
                if (++gave_up <= 5) ADD_FAILURE() << c.what << " gave up (case " << i << ")";
            } else {
                bad += !same_real(x, c.ext());
            }
        }
    }
    std::printf("water at rest: %d cases, %d given up, %d mismatches\n", cases, gave_up, bad);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(gave_up, 0);
}

}  // namespace
}  // namespace rivnet
