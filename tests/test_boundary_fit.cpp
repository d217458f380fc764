// The harmonic least-squares fit of a seaward boundary's observations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "boundary/boundary.h"
#include "harness.h"
#include "test_boundary_support.h"

namespace rivnet {
namespace {

using namespace test::bnd;

// ---- Least-squares fit ------------------------------------------------------

std::vector<std::string> exact_fit_deck(int maxit) {
    std::vector<std::string> obs;
    for (int h = 0; h < 24; ++h) obs.push_back(head_entry(1, h, 0, 1.0 + 0.5 * std::sin(6.2832 / 12 * h)));
    std::vector<std::string> b{boundary_card(2, 24, maxit, 0, 0, 0, 0), Card().f(10, 12.0, 1).f(10, 0.0, 1)};
    for (const auto& c : four_per_card(obs)) b.push_back(c);
    return sea_group(1, {b});
}

TEST(BoundaryFit, ExactTwelveHourCurve) {
    Group g = run_group(exact_fit_deck(50), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    const double want[8] = {0, 1.0, 0.5, 0, 0, 0, 0, 0};
    for (int k = 1; k <= 7; ++k) EXPECT_NEAR(g.s().COEF[1][k], want[k], 1e-4) << "k " << k;
    EXPECT_FLOAT_EQ(g.s().PERIOD[1], 12 * 3600);
    EXPECT_FLOAT_EQ(g.s().YSCALE, 1.0f);   // a zero scale is 1
    // The stored curve is evaluated in seconds like a given one.
    for (int h : {1, 5, 30})
        EXPECT_NEAR(boundary_head(*g.run, 1, h * 3600.0f), 1 + 0.5 * std::sin(6.2832 / 12 * h), 1e-4);

    // The input report, column for column.
    std::vector<std::string> report = {
        "", "", "", sp(48) + "LEAST SQUARES CURVE FITTING", "", "", "", "",
        sp(38) + "NUMBER OF DATA POINTS" + sp(10) + "NUMBER OF COEFFICIENTS",
        sp(45) + "(NDATA)" + sp(24) + "(NCOEFF)", "", sp(47) + " 24" + sp(28) + "  7", "", "", "", "",
        sp(38) + "TIDAL PERIOD (HOURS)" + sp(11) + "OMEGA (2*PI/PERIOD)", sp(44) + "(PERIOD)" + sp(23) + "(W)", "",
        sp(47) + "12.00" + sp(23) + " 0.5236", "", "", "", "",
        sp(38) + "MAXIMUM NUMBER OF" + sp(14) + "MAXIMUM RESIDUAL",
        sp(38) + "ITERATIONS ALLOWED" + sp(17) + "ALLOWED", "", sp(44) + "  50" + sp(26) + "0.0000", "", "", "", "",
        sp(41) + "TIME SHIFT" + sp(18) + "PHASE ANGLE SHIFT", sp(42) + "(TSHIFT)" + sp(23) + "(PSHIFT)", "",
        sp(43) + " 0.00" + sp(26) + " 0.00", "", "", "", "", sp(57) + "SCALE FACTOR", sp(59) + "(YSCALE)", "",
        sp(56) + "    1.0000",
        // input data
        "1", "", " " + std::string(30, '*') + "   SUMMARY OF INPUT DATA   " + std::string(30, '*'), "",
        sp(20) + "OBSERVATION NO." + sp(12) + "TIME" + sp(12) + "VALUE", sp(15) + std::string(60, '-'), "",
        sp(24) + "  1" + sp(18) + "  0.00" + sp(10) + "  1.000"};
    const std::size_t at = page_heading().size();
    ASSERT_GE(g.listing.size(), at + report.size());
    EXPECT_EQ(std::vector<std::string>(g.listing.begin() + at, g.listing.begin() + at + report.size()), report);
    EXPECT_EQ(g.listing[at + report.size() + 2], sp(24) + "  4" + sp(18) + "  3.00" + sp(10) + "  1.500");

    // The normal equations: seven rows, each followed by the bars record.
    auto rule = std::find(g.listing.begin(), g.listing.end(),
                          sp(6) + "!" + std::string(17, '-') + "!" + std::string(105, '-'));
    ASSERT_NE(rule, g.listing.end());
    for (int j = 1; j <= 7; ++j) {
        const std::string& l = *(rule + 2 * j);
        ASSERT_EQ(l.size(), 130u) << l;
        EXPECT_EQ(l.substr(0, 7), sp(3) + std::to_string(j) + "  !");
        EXPECT_EQ(l[24], '!');
        EXPECT_EQ(*(rule + 2 * j + 1), sp(6) + "!" + sp(17) + "!");
    }
    EXPECT_NEAR(std::stod((rule + 2)->substr(11, 10)), 24.0, 1e-4);   // SIGMA XY(1) = sum of heads
    EXPECT_NEAR(std::stod((rule + 2)->substr(30, 10)), 24.0, 1e-6);   // SIGMA XX(1,1) = count

    // The solution: the curve's coefficients stand in their F12.6 fields.
    auto curve = std::find_if(g.listing.begin(), g.listing.end(),
                              [](const std::string& l) { return l.rfind(sp(20) + "Y(T)  =", 0) == 0; });
    ASSERT_NE(curve, g.listing.end());
    EXPECT_NEAR(std::stod(curve->substr(27, 12)), 1.0, 1e-4);
    EXPECT_EQ(curve->substr(39, 3), "  +");
    EXPECT_NEAR(std::stod(curve->substr(42, 12)), 0.5, 1e-4);
    EXPECT_EQ(curve->substr(54, 11), " SIN(WT)  +");
    const std::string& cosines = *(curve + 2);
    EXPECT_EQ(cosines.substr(0, 42), sp(41) + "+");
    EXPECT_EQ(cosines.substr(54, 11), " COS(WT)  +");
    auto total = std::find_if(g.listing.begin(), g.listing.end(),
                              [](const std::string& l) { return l.rfind(sp(5) + "TOTAL RESIDUAL = ", 0) == 0; });
    ASSERT_NE(total, g.listing.end());
    EXPECT_EQ(total - g.listing.begin(), static_cast<long>(g.listing.size()) - 1);
    EXPECT_LT(std::fabs(std::stod(total->substr(22))), 1e-3);
}

// Observations of a known curve taken `shift` hours late: with TSHIFT =
// shift the data are moved back onto the curve, and the fit finds it (the
// same coefficients as a fit of unshifted data), whatever the shift.
TEST(BoundaryFit, AKnownTimeShiftIsTakenOut) {
    for (double shift : {3.0, 1.5, -2.0}) {
        SCOPED_TRACE(shift);
        std::vector<std::string> obs;
        for (int h = 0; h < 24; ++h)
            obs.push_back(head_entry(1, h, 0, 1.0 + 0.5 * std::sin(6.2832 / 12 * (h + shift))));
        std::vector<std::string> b{boundary_card(2, 24, 50, 0, shift, 0, 0), Card().f(10, 12.0, 1).f(10, 0.0, 1)};
        for (const auto& c : four_per_card(obs)) b.push_back(c);
        Group g = run_group(sea_group(1, {b}), call_seawrd);
        ASSERT_FALSE(g.stopped) << g.message;
        const double want[8] = {0, 1.0, 0.5, 0, 0, 0, 0, 0};
        for (int k = 1; k <= 7; ++k) EXPECT_NEAR(g.s().COEF[1][k], want[k], 2e-3) << "k " << k;
    }
}

TEST(BoundaryFit, OneSweepReportsItsLargestChange) {
    Group g = run_group(exact_fit_deck(1), call_seawrd);
    ASSERT_FALSE(g.stopped) << g.message;
    auto head = std::find(g.listing.begin(), g.listing.end(),
                          sp(43) + "NUMBER OF ITERATIONS" + sp(10) + "MAXIMUM RESIDUAL");
    ASSERT_NE(head, g.listing.end());
    const std::string& line = *(head + 2);
    EXPECT_EQ(line.substr(0, 54), sp(51) + "  1");
    // From zero, the largest change of the first sweep is the largest |X(J)|.
    double largest = 0;
    for (int k = 1; k <= 7; ++k) largest = std::max(largest, std::fabs(double(g.s().COEF[1][k])));
    EXPECT_NEAR(std::stod(line.substr(76, 9)), largest, 2e-6);
}

}  // namespace
}  // namespace rivnet
