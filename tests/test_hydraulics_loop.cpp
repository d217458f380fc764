// The cycle loop and the set-up: variable flows in time (their repetition
// and a restart's first interval), the print schedule and the end line, the
// conditions page column for column, the refusals of the set-up, and a whole
// deck that stops at the velocity limit.
#include <gtest/gtest.h>

#include <map>

#include "tests/deck_builder.h"
#include "tests/test_hydraulics_net.h"

namespace rivnet::test {
namespace {

// Two quiet junctions of large area joined by one channel.
void two_junctions(Net& net) {
    net.junction(2.0f, 1.0e8f);
    net.junction(2.0f, 1.0e8f);
    net.channel(1, 2, 1000.0f, 20.0f, 2.0f, 0.03f);
}

struct Point { int cycle; real flow; };

// QINOUT at junction 2 of every cycle from ICYC1 to NCYC.
std::map<int, real> net_flows(Net& net) {
    std::map<int, real> seen;
    net.run->on_cycle.add([&seen](const rivnet::Run& r) { seen[r.s.ICYC] = r.s.QINOUT[2]; });
    net.loop();
    return seen;
}

void add_table(State& s, int j, std::initializer_list<Point> pts) {
    const int k = ++s.NVF;
    s.JVF[k] = j;
    for (const Point& p : pts) {
        ++s.NPVF[k];
        s.ITVF[k][s.NPVF[k]] = p.cycle;
        s.QVF[k][s.NPVF[k]] = p.flow;
    }
}

// Linear in the cycle number, the first interval extended backwards, the
// table repeating with the period of its last point's cycle, and a run that
// starts late (a restart) finding its interval, in this pass or a later one.
TEST(HydraulicsLoop, VariableFlowsFollowTheirTables) {
    struct Case {
        const char* what;
        std::initializer_list<Point> table;
        int first;
        std::map<int, real> expect;
    };
    const Case cases[] = {
        {"points at 0, 10, 20", {{0, 100.0f}, {10, 200.0f}, {20, 100.0f}}, 1,
         {{1, 110.0f}, {5, 150.0f}, {10, 200.0f}, {11, 190.0f}, {15, 150.0f}, {20, 100.0f},
          {25, 150.0f}, {30, 200.0f}, {35, 150.0f}, {40, 100.0f}, {41, 110.0f}}},
        {"first point at 10", {{10, 100.0f}, {20, 200.0f}}, 1,
         {{1, 10.0f}, {5, 50.0f}, {10, 100.0f}, {20, 200.0f}, {21, 10.0f}, {30, 100.0f}, {35, 150.0f}}},
        {"restart at cycle 145", {{0, 0.0f}, {100, 100.0f}, {200, 300.0f}, {300, 0.0f}}, 145,
         {{145, 190.0f}, {150, 200.0f}, {200, 300.0f}, {250, 150.0f}, {300, 0.0f}, {301, 1.0f}}},
        {"restart after the table's end", {{0, 0.0f}, {100, 100.0f}, {200, 300.0f}, {300, 0.0f}}, 745,
         {{745, 190.0f}, {800, 300.0f}, {900, 0.0f}, {901, 1.0f}}},
        {"points before the start", {{-20, 10.0f}, {-10, 20.0f}, {30, 60.0f}}, 1,
         {{1, 31.0f}, {30, 60.0f}, {31, 31.0f}, {60, 60.0f}}},
        {"short period", {{1, 5.0f}, {3, 7.0f}}, 1,
         {{1, 5.0f}, {2, 6.0f}, {3, 7.0f}, {4, 5.0f}, {5, 6.0f}, {6, 7.0f}, {7, 5.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Net net;
        two_junctions(net);
        add_table(net.s, 2, c.table);
        net.set_up();
        net.s.ICYC1 = c.first;
        net.cycles(c.expect.rbegin()->first - c.first + 1);
        const std::map<int, real> seen = net_flows(net);
        for (const auto& [cycle, q] : c.expect) {
            ASSERT_TRUE(seen.count(cycle)) << "cycle " << cycle;
            EXPECT_FLOAT_EQ(seen.at(cycle), q) << "cycle " << cycle;
        }
    }
}

// Constant and variable flows at one junction add, and so do two variable
// flows at one junction; a variable flow elsewhere stays where it is.
TEST(HydraulicsLoop, JunctionFlowsAdd) {
    Net net;
    two_junctions(net);
    net.s.QJC[2] = 2.0f;
    add_table(net.s, 2, {{0, -5.0f}, {100, -5.0f}});
    add_table(net.s, 1, {{0, 0.0f}, {10, 10.0f}});
    add_table(net.s, 2, {{0, 1.0f}, {100, 3.0f}});
    net.set_up();
    net.cycles(5);
    net.loop();
    EXPECT_FLOAT_EQ(net.s.QINOUT[2], 2.0f - 5.0f + 1.1f);
    EXPECT_FLOAT_EQ(net.s.QINOUT[1], 5.0f);
    EXPECT_FLOAT_EQ(net.s.QVFSUM[2], -3.9f);
}

std::vector<int> printed_cycles(const std::vector<std::string>& lines) {
    std::vector<int> out;
    const std::string key = "HYDRAULIC CONDITIONS AT CYCLE ";
    for (const auto& l : lines) {
        const auto p = l.find(key);
        if (p != std::string::npos) out.push_back(std::stoi(l.substr(p + key.size(), 5)));
    }
    return out;
}

// Printouts from IPRINT every INTRVL cycles; the end line shows the cycle
// of the last printout, or NCYC when the loop never ran.
TEST(HydraulicsLoop, PrintScheduleAndEndLine) {
    struct Case { int iprint, intrvl, first, ncyc; std::vector<int> printed; int end; };
    const Case cases[] = {
        {10, 5, 1, 22, {10, 15, 20}, 20},
        {3, 0, 1, 5, {3, 4, 5}, 5},
        {0, 4, 7, 12, {7, 8, 9, 12}, 12},   // a late start catches up
        {30, 5, 1, 22, {}, 22},
        {1, 1, 6, 5, {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("IPRINT " + std::to_string(c.iprint) + " INTRVL " + std::to_string(c.intrvl));
        Net net;
        two_junctions(net);
        net.s.NJPRT = 1;
        net.s.JPRT[1] = 1;
        net.s.ICYC1 = c.first;
        net.s.NCYC = c.ncyc;
        net.s.IPRINT = c.iprint;
        net.s.INTRVL = c.intrvl;
        net.run->io.open(U_DUMP, (net.dir / "NET.DMP").string(), Status::Unknown, Form::Text);
        net.set_up();
        net.loop();
        const auto lines = net.listing();
        EXPECT_EQ(printed_cycles(lines), c.printed);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.back(), "                    END OF " + std::string(5 - std::to_string(c.end).size(), ' ') +
                                    std::to_string(c.end) + " CYCLE SIMULATION");
        EXPECT_EQ(lines[lines.size() - 2], "");
    }
}

// The page column for column: a channel from junction 3 to junction 7 is
// printed as stored under 3 and reversed under 7, a junction without
// channels prints nothing, a junction listed twice prints twice.
TEST(HydraulicsReport, ConditionsPageColumnForColumn) {
    Net net;
    State& s = net.s;
    s.NJ = 9;
    s.NC = 2;
    s.JCHAN[3][1] = 1;
    s.JCHAN[7][1] = 1;
    s.JCHAN[7][2] = 2;
    s.JCHAN[9][1] = 2;
    s.JEND[1][1] = 3, s.JEND[1][2] = 7;
    s.JEND[2][1] = 7, s.JEND[2][2] = 9;
    s.HEAD[3] = 1.234f;
    s.HEAD[7] = -0.75f;
    s.VEL[1] = 0.5f, s.FLOW[1] = 12.5f;
    s.ACMOM[1] = 1.5e-3f, s.ACFRIC[1] = -2.25e-4f, s.ACGRAV[1] = 3.0e-3f, s.ACWIND[1] = 1.0e-5f;
    s.VEL[2] = 0.25f, s.FLOW[2] = 1234.5f;
    s.ACMOM[2] = -2.5e-2f, s.ACFRIC[2] = 0.4f, s.ACGRAV[2] = 1.25e-4f, s.ACWIND[2] = -6.0e-6f;
    const int list[] = {3, 7, 5, 3};
    s.NJPRT = 4;
    for (int k = 0; k < 4; ++k) s.JPRT[k + 1] = list[k];
    s.ICYC = 123;
    s.TIMEH = 12.5f;
    print_conditions(*net.run);
    s.LSTCYC = 123456;
    write_end_line(*net.run);

    const std::string stars(113, '*'), rule(113, '=');
    const std::string row3 =
        "              3         1.234           1         0.500       12.5   0.1500E-02   -.2250E-03"
        "   0.3000E-02   0.1000E-04";
    const std::vector<std::string> expect = {
        "1",
        "     " + stars,
        "",
        "                                        HYDRAULIC CONDITIONS AT CYCLE   123      TIME =   12.50 HOURS",
        "",
        "     " + stars,
        "",
        std::string(87, ' ') + "ACCELERATION TERMS",
        std::string(69, ' ') + std::string(43, '='),
        "          JUNCTION      HEAD         CHANNEL     VELOCITY     FLOW     MOMENTUM      FRICTION"
        "     GRAVITY         WIND",
        "     " + rule,
        "",
        row3,
        "",
        "              7        -0.750           1        -0.500      -12.5   -.1500E-02   0.2250E-03"
        "   -.3000E-02   -.1000E-04",
        "                                        2         0.250     1234.5   -.2500E-01   0.4000E+00"
        "   0.1250E-03   -.6000E-05",
        "",
        row3,
        "",
        "",
        "",
        "                   END OF 123456 CYCLE SIMULATION",   // the cycle takes a blank before it
    };
    EXPECT_EQ(net.listing(), expect);
}

// The set-up refuses, before anything is computed, a network the step
// cannot integrate; a boundary junction may have no surface area.
TEST(HydraulicsSetUp, RefusesNetworksTheStepCannotIntegrate) {
    struct Case {
        const char* line;
        void (*spoil)(Net&);
    };
    const Case cases[] = {
        {"ERROR. JUNCTION     3 HAS NO CHANNEL ENTERING IT", [](Net& n) { n.junction(1.0f, 100.0f); }},
        {"ERROR. JUNCTION     2 HAS A SURFACE AREA OF ZERO OR LESS", [](Net& n) { n.s.SURF[2] = 0.0f; }},
        {"ERROR. JUNCTION     2 HAS A SURFACE AREA OF ZERO OR LESS", [](Net& n) { n.s.SURF[2] = -5.0f; }},
        {"ERROR. CHANNEL     1 HAS A LENGTH OF ZERO OR LESS", [](Net& n) { n.s.CLEN[1] = 0.0f; }},
        {"ERROR. CHANNEL     1 HAS A WIDTH OF ZERO OR LESS", [](Net& n) { n.s.WIDTH[1] = -20.0f; }},
        {"ERROR. CHANNEL     1 HAS A DEPTH OF ZERO OR LESS", [](Net& n) { n.s.DEPTH[1] = 0.0f; }},
        {"ERROR. VARIABLE FLOW     1 HAS FEWER THAN 2 POINTS",
         [](Net& n) { add_table(n.s, 2, {{10, 1.0f}}); }},
        {"ERROR. VARIABLE FLOW     2 ENDS AT CYCLE 0 OR BEFORE; ITS TABLE CANNOT REPEAT",
         [](Net& n) {
             add_table(n.s, 2, {{0, 1.0f}, {5, 2.0f}});
             add_table(n.s, 1, {{-10, 1.0f}, {0, 2.0f}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Net net;
        two_junctions(net);
        net.s.TZERO = 12.5f;
        c.spoil(net);
        const RunStop e = stop_of([&] { net.set_up(); });
        EXPECT_EQ(e.code, Exit::InputError);
        EXPECT_STREQ(e.what(), c.line);
        EXPECT_EQ(net.listing().back(), c.line);
        EXPECT_EQ(net.s.TZERO, 12.5f);
    }

    Net sea;
    two_junctions(sea);
    sea.boundaries(1);
    sea.s.SURF[1] = 0.0f;
    sea.s.TZERO = 12.5f;
    sea.set_up();
    EXPECT_EQ(sea.s.TZERO, 12.5f * 3600.0f);
}

// Volumes and computed heads from the plan-area-weighted mean depth; the
// channel's ends in ascending order with the velocity kept as read.
TEST(HydraulicsSetUp, VolumesHeadsAndOrientation) {
    Net net;
    for (int j = 0; j < 3; ++j) net.junction(0.0f, 20.0f);
    net.channel(2, 1, 10.0f, 10.0f, 2.0f, 0.03f, 0.5f);   // plan area 100, depth 2
    net.channel(3, 1, 30.0f, 10.0f, 4.0f, 0.03f);         // plan area 300, depth 4
    net.channel(3, 2, 10.0f, 10.0f, 1.0f, 0.03f);
    net.s.KHEAD = 0;
    net.s.YBASE[1] = -1.0f;
    net.s.DELT = 90.0f;
    net.set_up();
    const State& s = net.s;
    EXPECT_EQ(s.VOL[1], 70.0f);
    EXPECT_EQ(s.HEAD[1], 2.5f);
    EXPECT_EQ(s.HHALF[1], 2.5f);
    EXPECT_EQ(s.JEND[1][1], 1);
    EXPECT_EQ(s.JEND[1][2], 2);
    EXPECT_EQ(s.JEND[3][1], 2);
    EXPECT_EQ(s.VEL[1], 0.5f);
    EXPECT_EQ(s.HDELT, 45.0f);
    EXPECT_EQ(s.GNSQ[1], store(wide(0.03f) * 0.03f * 9.807f));
}

// A whole deck: one frictionless channel set moving at 25 m/s, either way,
// stops at the end of its first step with the line on the listing, no end
// line and no restart deck.
TEST(HydraulicsDeck, VelocityLimitStopsTheRun) {
    for (const char* vel : {"25.0", "-25.0"}) {
        SCOPED_TRACE(vel);
        const std::vector<std::string> deck = one_channel_deck(vel);
        const DeckRun run = run_deck(deck);
        EXPECT_EQ(run.status, static_cast<int>(Exit::VelocityLimit)) << run.err;
        const auto lines = run.listing_lines();
        ASSERT_GE(lines.size(), 4u);
        const std::string line =
            "VELOCITY IN CHANNEL   1 EXCEEDS 20 FPS DURING CYCLE      1 .  EXECUTION TERMINATED.";
        const std::vector<std::string> tail(lines.end() - 4, lines.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"1", "", "", "          " + line}));
        EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
        EXPECT_EQ(run.listing.find("CYCLE SIMULATION"), std::string::npos);
        EXPECT_FALSE(run.has("RESTART.OUT"));
    }
}

}  // namespace
}  // namespace rivnet::test
