// `rivnet check`: every refusal of the boundary, wind and set-up groups is
// reported as the run reports it; a deck with several faults gets one
// message for each; the warnings a modeller wants (the Courant number of a
// deck that later stops at the velocity limit, incidence lists that
// disagree, undriven parts, the all-zero head rule); the example decks pass;
// the command line's exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "check/check.h"
#include "hydraulics/hydraulics.h"
#include "tests/harness.h"
#include "tests/test_check_support.h"
#include "tests/test_network_support.h"

namespace rivnet::test {
namespace {

using net::Deck;

std::vector<std::string> example_lines(const std::string& path) { return records(read_file(path)); }

// A whole deck: the network and flow groups of `d`, then the boundary and
// wind groups as given.
std::vector<std::string> whole(const Deck& d, const std::vector<std::string>& sea = {"SEAWARD", "    0"},
                               const std::vector<std::string>& wind = {"WIND", "    0"}) {
    auto v = d.lines();
    v.insert(v.end(), sea.begin(), sea.end());
    v.insert(v.end(), wind.begin(), wind.end());
    return v;
}

std::string entry(int day, int hour, int minute, double value) {
    return Card().i(5, day).x(1).i(2, hour).i(2, minute).f(10, value, 3);
}
std::string wind_entry(int day, int hour, int minute, double speed, double dir) {
    return Card().i(5, day).x(1).i(2, hour).i(2, minute).f(5, speed, 1).f(5, dir, 0);
}
std::string boundary_card(int itide, int ndata, int maxit = 0, double yscale = 1) {
    return Card().i(5, itide).i(5, 0).i(5, ndata).i(5, maxit).f(5, 0.001, 3).f(5, 0, 1).f(5, 0, 1).f(5, yscale, 2);
}
std::vector<std::string> sea(int nsea, std::vector<std::string> cards) {
    cards.insert(cards.begin(), {"SEAWARD BOUNDARIES", Card().i(5, nsea)});
    return cards;
}
std::vector<std::string> harmonic() {
    return {boundary_card(1, 0), Card().f(10, 12.42, 2).f(10, 0, 2), Card().f(10, 1.0, 4).f(10, 0.5, 4)};
}

struct Case {
    const char* what;
    std::vector<std::string> deck;
    int status;   // the run's exit status
};

// Decks the run refuses in its boundary, wind and set-up checks, each run
// and checked: the check's first problem is the run's.
TEST(Check, FirstProblemIsTheRunsForEveryRefusal) {
    Deck d;
    Deck no_channel;
    no_channel.ctl = net::control(4, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0);
    no_channel.junctions.push_back(net::junction(4, 1, 10000, 0, {}));
    Deck dry;
    dry.channels[1] = net::channel(2, 1000, 40, 0, 90, 0.025, 0, 2, 3);
    Deck no_surface;
    no_surface.junctions[1] = net::junction(2, 1, 0, 0, {1, 2});
    Deck short_flow;   // its last point at the start of the run: cycle 0
    short_flow.variable = {Card().i(5, 1), Card().i(10, 2).i(10, 2),
                           Card().i(5, 0).x(1).i(2, 0).i(2, 0).f(10, 1, 1).s +
                               Card().i(5, 1).x(1).i(2, 0).i(2, 0).f(10, 2, 1).s};
    const std::vector<std::string> hundred_one_obs(26, entry(1, 0, 0, 0) + entry(1, 1, 0, 0) + entry(1, 2, 0, 0) +
                                                           entry(1, 3, 0, 0));
    std::vector<std::string> fit101 = {boundary_card(2, 101, 10), Card().f(10, 12, 1).f(10, 0, 1)};
    fit101.insert(fit101.end(), hundred_one_obs.begin(), hundred_one_obs.end());
    const Case cases[] = {
        {"six boundaries", whole(d, sea(6, {})), 2},
        {"negative boundary count", whole(d, sea(-1, {})), 2},
        {"more boundaries than junctions", whole(d, sea(4, {})), 2},
        {"unknown option", whole(d, sea(2, {harmonic()[0], harmonic()[1], harmonic()[2], boundary_card(4, 0)})), 2},
        {"table too long", whole(d, sea(1, {boundary_card(3, 101)})), 2},
        {"table of one entry", whole(d, sea(1, {boundary_card(3, 1), entry(1, 0, 0, 1)})), 2},
        {"table times not increasing",
         whole(d, sea(1, {boundary_card(3, 3), entry(1, 0, 0, 1) + entry(1, 6, 0, -1) + entry(1, 6, 0, 1)})), 2},
        {"table starts late",
         whole(d, sea(1, {boundary_card(3, 3), entry(1, 0, 1, 1) + entry(1, 6, 0, -1) + entry(1, 12, 0, 1)})), 2},
        {"table ends at the start",
         whole(d, sea(1, {boundary_card(3, 2), entry(0, 12, 0, 1) + entry(1, 0, 0, -1)})), 2},
        {"fit without observations", whole(d, sea(1, {boundary_card(2, 0, 10), Card().f(10, 12, 1), ""})), 2},
        {"fit of 101 observations", whole(d, sea(1, fit101)), 2},
        {"fit of period zero",
         whole(d, sea(1, {boundary_card(2, 2, 10), Card().f(10, 0, 1), entry(1, 0, 0, 1) + entry(1, 1, 0, 1)})), 2},
        {"fit of one observation at hour 0",
         whole(d, sea(1, {boundary_card(2, 1, 10), Card().f(10, 12, 1), entry(1, 0, 0, 1)})), 2},
        {"wind table too long", whole(d, {"SEAWARD", "    0"}, {"WIND", Card().i(5, 101)}), 2},
        {"wind times not increasing",
         whole(d, {"SEAWARD", "    0"}, {"WIND", Card().i(5, 2), wind_entry(1, 0, 0, 1, 0) + wind_entry(1, 0, 0, 1, 0)}), 2},
        {"wind starts late",
         whole(d, {"SEAWARD", "    0"}, {"WIND", Card().i(5, 2), wind_entry(1, 1, 0, 1, 0) + wind_entry(1, 3, 0, 1, 0)}), 2},
        {"wind ends at the start",
         whole(d, {"SEAWARD", "    0"}, {"WIND", Card().i(5, 2), wind_entry(0, 12, 0, 1, 0) + wind_entry(1, 0, 0, 1, 0)}), 2},
        {"deck ends in the boundary group", whole(d, {"SEAWARD", "    1", boundary_card(1, 0)}, {}), 2},
        {"junction no channel enters", whole(no_channel), 2},
        {"continuity junction without surface", whole(no_surface), 2},
        {"channel of depth zero", whole(dry), 2},
        {"variable flow ending at cycle 0", whole(short_flow), 2},
        {"unreadable wind speed", whole(d, {"SEAWARD", "    0"}, {"WIND", Card().i(5, 1), Card().i(5, 1).x(5).t(5, "4,5").s}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DeckRun run = run_deck(c.deck);
        EXPECT_EQ(run.status, c.status) << run.err;
        expect_check_agrees(run);
    }
}

// Three independent faults, three messages, each naming its line, columns
// and field; the run stops at the first.
TEST(Check, EveryFaultGetsItsMessage) {
    Deck d;
    d.channels[1] = Card().i(5, 2).f(10, 1000, 1).f(10, 40, 1).f(10, 2.5, 2).f(10, 90, 1).t(10, "0.0x5").f(10, 0, 5)
                        .i(5, 2).i(5, 3);
    d.junctions[2] = net::junction(3, 1, 0, 0, {2});
    d.constant = {Card().i(5, 1), Card().i(10, 9).f(10, 5, 1)};
    const DeckRun run = run_deck(whole(d));
    ASSERT_EQ(run.status, 2);
    expect_check_agrees(run);
    const check::Report rep = check_of(run);
    const std::string deck = (run.dir / "DECK.DAT").string();
    std::vector<std::string> refusals;
    for (const auto& f : rep.findings)
        if (f.severity == check::Severity::Refusal) refusals.push_back(check::finding_text(f));
    const std::vector<std::string> expect = {
        deck + ", line 16, columns 46-55: channel 2, Manning's n: \"     0.0x5\" is not a number",
        deck + ", line 19, columns 1-10: constant flow 1, junction: ERROR. CONSTANT FLOW     1 NAMES JUNCTION     9; "
               "THE NETWORK HAS     3 JUNCTIONS",
        deck + ", line 13, columns 16-25: junction 3, surface area (m2): ERROR. JUNCTION     3 HAS A SURFACE AREA OF "
               "ZERO OR LESS",
    };
    EXPECT_EQ(refusals, expect);
    EXPECT_TRUE(rep.complete);
}

// Where a count that shapes the deck cannot be read, the check says it
// cannot go on, after what it found before.
TEST(Check, SaysWhenItCannotGoOn) {
    Deck d;
    d.ctl = Card().i(5, 3).t(5, "2x").i(5, 12).t(5, "0.").i(5, 0).i(5, 1).x(1).i(2, 0).i(2, 0).i(5, 1).x(1).i(2, 1).i(2, 0);
    const DeckRun run = run_deck(whole(d));
    ASSERT_EQ(run.status, 2);
    expect_check_agrees(run);
    const check::Report rep = check_of(run);
    EXPECT_EQ(rep.refusals(), 2);   // NC unreadable, DELT 0
    EXPECT_FALSE(rep.complete);
    EXPECT_EQ(rep.stopped_because, "the number of channel cards (NC) is unknown");
}

// A short channel under a long step: the check warns with its Courant
// number and the stable step; the run later stops at the velocity limit in
// that channel and says on stderr how far beyond the limit it was.
TEST(Check, CourantWarningNamesTheChannelThatLaterStops) {
    Deck d;
    d.ctl = net::control(4, 3, 200, 60, 0, 1, 0, 0, 1, 3, 20);
    d.junctions = {net::junction(1, 1.0, 200000, 0, {1}), net::junction(2, 0.5, 200000, 0, {1, 2}),
                   net::junction(3, 0.5, 20000, 0, {2, 3}), net::junction(4, 0.5, 200000, 0, {3})};
    d.channels = {net::channel(1, 5000, 100, 5, 0, 0.02, 0, 1, 2), net::channel(2, 200, 100, 5, 0, 0.02, 0, 2, 3),
                  net::channel(3, 5000, 100, 5, 0, 0.02, 0, 3, 4)};
    const DeckRun run = run_deck(whole(d));
    ASSERT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("VELOCITY IN CHANNEL   2 EXCEEDS 20 FPS DURING CYCLE"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("TERMINATED. Channel 2: Courant number "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("largest stable DELT estimate: "), std::string::npos) << run.err;
    // The listing's last line is the system's own, unchanged.
    const auto lines = run.listing_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 30), "          VELOCITY IN CHANNEL ");
    EXPECT_EQ(lines.back().find("Courant"), std::string::npos);

    const check::Report rep = check_of(run);
    EXPECT_EQ(rep.refusals(), 0);
    std::vector<int> above;
    for (const auto& f : rep.findings)
        if (f.code == "courant") above.push_back(std::stoi(f.field.substr(8)));
    EXPECT_EQ(above, std::vector<int>{2});
    ASSERT_EQ(rep.courant.size(), 3u);
    EXPECT_NEAR(rep.courant[1].number, std::sqrt(9.807 * 5) * 60 / 200, 1e-6);
    EXPECT_NEAR(rep.stable_delt, 200 / std::sqrt(9.807 * 5), 1e-6);
    // At the stable step the same deck runs to its end.
    Deck calm = d;
    calm.ctl = net::control(4, 3, 600, 20, 0, 1, 0, 0, 1, 3, 20);
    EXPECT_EQ(run_deck(whole(calm)).status, 0);
}

// The warning stands for every channel above 1 and for none at or below
// it: a deck whose middle channel has a Courant number of 0.9, 1.1, 1.5 or
// 2.5 at the initial state (5 m deep, still, DELT 60 s).
TEST(Check, CourantWarningForEveryChannelAboveOne) {
    const double wave = std::sqrt(9.807 * 5);
    for (double want : {0.9, 1.1, 1.5, 2.5}) {
        SCOPED_TRACE(want);
        const double length = std::round(wave * 60 / want);
        Deck d;
        d.ctl = net::control(4, 3, 2, 60, 0, 1, 0, 0, 1, 3, 20);
        d.junctions = {net::junction(1, 1.0, 200000, 0, {1}), net::junction(2, 0.5, 200000, 0, {1, 2}),
                       net::junction(3, 0.5, 20000, 0, {2, 3}), net::junction(4, 0.5, 200000, 0, {3})};
        d.channels = {net::channel(1, 5000, 100, 5, 0, 0.02, 0, 1, 2),
                      net::channel(2, length, 100, 5, 0, 0.02, 0, 2, 3),
                      net::channel(3, 5000, 100, 5, 0, 0.02, 0, 3, 4)};
        const DeckRun run = run_deck(whole(d));
        const check::Report rep = check_of(run);
        ASSERT_EQ(rep.courant.size(), 3u);
        EXPECT_NEAR(rep.courant[1].number, want, 0.01);
        std::vector<int> above;
        bool delt_warned = false;
        for (const auto& f : rep.findings) {
            if (f.code == "courant") above.push_back(std::stoi(f.field.substr(8)));
            delt_warned |= f.code == "courant-delt";
        }
        EXPECT_EQ(above, want > 1 ? std::vector<int>{2} : std::vector<int>{});
        EXPECT_EQ(delt_warned, want > 1);
        // The summary line names the channel with the largest number.
        char* buf = nullptr;
        std::size_t len = 0;
        std::FILE* out = open_memstream(&buf, &len);
        check::print_text(rep, out);
        std::fclose(out);
        const std::string text(buf, len);
        std::free(buf);
        EXPECT_NE(text.find(" (channel 2); every channel"), std::string::npos) << text;
    }
}

// Junction lists that disagree with the channel ends, parallel channels and
// a part of the network that nothing drives.
TEST(Check, TopologyWarnings) {
    Deck d;
    d.ctl = net::control(5, 4, 12, 300, 0, 1, 0, 0, 1, 1, 0);
    d.junctions = {net::junction(1, 1, 10000, 0, {1, 3}), net::junction(2, 1, 10000, 0, {1, 2, 3}),
                   net::junction(3, 1, 10000, 0, {2}), net::junction(4, 1, 10000, 0, {4, 2}),
                   net::junction(5, 1, 10000, 0, {4})};
    d.channels = {net::channel(1, 1000, 40, 2.5, 0, 0.025, 0, 1, 2), net::channel(2, 1000, 40, 2.5, 0, 0.025, 0, 2, 3),
                  net::channel(3, 1000, 40, 2.5, 0, 0.025, 0, 2, 1), net::channel(4, 1000, 40, 2.5, 0, 0.025, 0, 4, 5)};
    const std::vector<std::string> tide = {"SEAWARD", "    1", "    1", Card().f(10, 12.42, 2), Card().f(10, 1, 2)};
    // The run works on the lists as read and warns of the junction whose list
    // names a channel that does not end at it; the check warns the same.
    const DeckRun run = run_deck(whole(d, tide));
    EXPECT_EQ(run.status, 0) << run.err;
    const check::Report rep = check_of(run);
    std::map<std::string, std::string> by_code;
    for (const auto& f : rep.findings) by_code[f.code] += check::finding_text(f) + "\n";
    EXPECT_NE(by_code["not-touching"].find("junction 4, channel entering it (slot 2): channel 2 joins junctions 2 and 3"),
              std::string::npos) << by_code["not-touching"];
    EXPECT_EQ(by_code["not-listed"], "");
    EXPECT_NE(by_code["duplicate-channel"].find("channels 1 and 3 both join junctions 1 and 2"), std::string::npos);
    EXPECT_NE(by_code["not-driven"].find("junctions 4-5 have no path to a seaward boundary or an inflow"),
              std::string::npos) << by_code["not-driven"];
    EXPECT_EQ(rep.refusals(), 0);
    EXPECT_EQ(run.err, by_code["not-touching"]);   // the run's warning is the check's
    // Strict, both refuse it.
    Options strict;
    strict.strict = true;
    const DeckRun refused = run_deck(whole(d, tide), {}, strict);
    EXPECT_EQ(refused.status, 2);
    check::CheckOptions co;
    co.deck = (refused.dir / "DECK.DAT").string();
    co.strict = true;
    const check::Report srep = check::check_deck(co);
    EXPECT_EQ(srep.refusals(), 1);
    EXPECT_TRUE(srep.first_matches) << srep.first_of_run;
}

// The heads the check says the run will use are the run's own.
TEST(Check, ReplacedHeadsAreTheRunsHeads) {
    const std::string deck = std::string(RIVNET_SOURCE_DIR) + "/examples/estuary/ESTUARY.DAT";
    const check::Report rep = check::check_deck({deck, "", false});
    ASSERT_EQ(rep.replaced_heads.size(), 40u);
    auto run = std::make_unique<rivnet::Run>();
    run->opt.quiet = true;
    run->io.set_quiet(true);
    const auto dir = fresh_dir("heads");
    run->io.open(U_DECK, deck, Status::Old, Form::Text);
    run->io.open(U_LISTING, (dir / "H.OUT").string(), Status::Unknown, Form::Text);
    set_up(*run);
    for (int j = 1; j <= 40; ++j) EXPECT_EQ(static_cast<float>(rep.replaced_heads[j - 1]), run->s.HEAD[j]) << j;
    run->io.close_all(false);
}

// Every example deck passes; the restart deck is checked with its restart
// input; the command line gives 0, 2 and 64.
TEST(Check, ExamplesPassAndTheCommandLine) {
    const std::string ex = std::string(RIVNET_SOURCE_DIR) + "/examples/";
    for (const char* deck : {"estuary/ESTUARY.DAT", "tide-table/TIDETAB.DAT", "fitted-tide/FITTED.DAT",
                             "restart/RUN1.DAT", "restart/WHOLE.DAT"}) {
        SCOPED_TRACE(deck);
        const check::Report rep = check::check_deck({ex + deck, "", false});
        EXPECT_EQ(rep.refusals(), 0) << (rep.findings.empty() ? "" : check::finding_text(rep.findings.front()));
        EXPECT_TRUE(rep.first_matches);
        EXPECT_TRUE(rep.complete);
    }
    // The restart deck reads its network from the restart input.
    const auto dir = fresh_dir("check-restart");
    const check::Report missing = check::check_deck({ex + "restart/RUN2.DAT", (dir / "RESTART.INP").string(), false});
    ASSERT_EQ(missing.refusals(), 1);
    EXPECT_EQ(check::finding_text(missing.findings.front()),
              (dir / "RESTART.INP").string() + ": cannot open (No such file or directory)");
    DeckRun first = run_deck(example_lines(ex + "restart/RUN1.DAT"), dir);
    ASSERT_EQ(first.status, 0) << first.err;
    std::filesystem::copy_file(dir / "RESTART.OUT", dir / "RESTART.INP");
    const check::Report rep = check::check_deck({ex + "restart/RUN2.DAT", (dir / "RESTART.INP").string(), false});
    EXPECT_EQ(rep.refusals(), 0) << (rep.findings.empty() ? "" : check::finding_text(rep.findings.front()));
    EXPECT_TRUE(rep.first_matches);

    const std::string exe = RIVNET_EXE;
    auto status = [&](const std::string& args) {
        const int s = std::system((exe + " " + args + " >" + (dir / "out.txt").string() + " 2>&1").c_str());
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    };
    EXPECT_EQ(status("check " + ex + "estuary/ESTUARY.DAT"), 0);
    EXPECT_EQ(status("--check --json " + ex + "estuary/ESTUARY.DAT"), 0);
    EXPECT_NE(read_file(dir / "out.txt").find("\"ok\": true"), std::string::npos);
    write_file(dir / "BAD.DAT", "T1\r\nT2\r\nH\r\n    3    2   12   0.\r\n");
    EXPECT_EQ(status("check " + (dir / "BAD.DAT").string()), 2);
    EXPECT_NE(read_file(dir / "out.txt").find("BAD.DAT, line 4, columns 16-20: program control, DELT"),
              std::string::npos) << read_file(dir / "out.txt");
    EXPECT_EQ(status("check"), 64);
    EXPECT_EQ(status("check --frobnicate " + ex + "estuary/ESTUARY.DAT"), 64);
    EXPECT_EQ(status("check " + (dir / "NONE.DAT").string()), 2);
}

}  // namespace
}  // namespace rivnet::test
