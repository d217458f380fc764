// Quality-model interface: the dump file on a hand-driven cycle loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/test_quality_support.h"

namespace rivnet::test {
namespace {

using namespace test::qual;

// ---- The dump file ----------------------------------------------------

TEST(QualityDump, HeaderAndSnapshotRecords) {
    Rig g(0, 0, 4, 2, 4, 8);
    std::FILE* screen = std::tmpfile();
    g.run->opt.quiet = false;
    g.run->io.set_quiet(false);
    g.run->io.set_screen(screen);
    State& s = g.s;
    // TZERO and TEND are in seconds and TIMEH is in hours, while the dump shows days: 43200 s
    // gives 0.50, 129600 s gives 1.5000 and 30 h gives 1.2500.
    s.TZERO = 12.0f * 3600.0f;
    s.TEND = 36.0f * 3600.0f;
    s.TIMEH = 30.0f;
    s.HEAD[1] = 1.5f;
    s.SEGDEP[1] = 2.25f;
    s.SEGFLO[1] = -0.000125f;
    s.SEGDIR[1] = 180.0001f;
    s.SEGVEL[1] = 0.456f;
    s.SEGTYP = 1;
    RIVDUM(*g.run);
    s.TIMEH = 36.0f;
    RIVDUM(*g.run);
    const auto l = g.lines("RUN.DMP");
    // Only the first call writes the header: 4 records, 6 names and 12 blank records. Each call
    // then adds 4 records for each of the 3 junctions, so the second snapshot starts at 22 + 12 =
    // 34.
    ASSERT_EQ(l.size(), 22u + 2 * 12u);
    EXPECT_EQ(l[0], "    1");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "    0.50       1.5000");
    EXPECT_EQ(l[3], "    3");
    const char* names[] = {"Head", "Depth", "Flow", "Flow Dir.", "Velocity", "Seg Type"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l[4 + i], names[i]);
    for (int i = 10; i < 22; ++i) EXPECT_EQ(l[i], "");
    EXPECT_EQ(l[22], "     1      1.2500");
    // The velocity has two fixed decimals, so 0.456 shows as 0.46, and the type is a whole number;
    // the other four carry three digits.
    EXPECT_EQ(l[23], "  0.150E+01  0.225E+01 -0.125E-03  0.180E+03      0.46         1");
    EXPECT_EQ(l[24], "  0.000E+00  0.000E+00  0.000E+00  0.000E+00  0.000E+00  0.000E+00");
    EXPECT_EQ(l[25], "  0.000E+00  0.000E+00  0.000E+00  0.000E+00");
    EXPECT_EQ(l[26], "     2      1.2500");
    EXPECT_EQ(l[34], "     1      1.5000");
    EXPECT_EQ(s.TDAYS, 1.5f);
    g.run->io.flush_all();
    // The same stream is written and then read, which C allows only with a flush or a
    // repositioning in between.
    std::fflush(screen);
    std::rewind(screen);
    std::string shown;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, screen)) > 0) shown.append(buf, n);
    std::fclose(screen);
    EXPECT_NE(shown.find(std::string(27, ' ') + "Simulation Time is    1.25"), std::string::npos);
    EXPECT_NE(shown.find("Simulation Time is    1.50"), std::string::npos);
}

}  // namespace
}  // namespace rivnet::test
