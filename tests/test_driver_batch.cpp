// Batch runs of the driver: the files beside the deck and in the working
// folder, the statuses of failures, the restart deck put in place last.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/messages.h"
#include "harness.h"
#include "tests/restart_fault.h"
#include "tests/deck_builder.h"
#include "tests/test_driver_support.h"

using namespace rivnet;
using namespace rivnet::test;
using namespace rivnet::test::drv;

// ---- Batch runs -------------------------------------------------------------

namespace {

struct Batch {
    int status;
    std::string err;
};

Batch batch(const fs::path& work, const std::string& deck, Options opt = {}) {
    opt.work_dir = work.string();
    opt.deck = deck;
    opt.quiet = true;
    std::FILE* in = std::tmpfile();
    std::FILE* scr = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Batch b{RIVNET4(opt, in, scr, err), slurp(err)};
    std::fclose(in);
    std::fclose(scr);
    std::fclose(err);
    return b;
}

}  // namespace

TEST(DriverBatch, ListingAndDumpBesideTheDeckFixedFilesInWorkDir) {
    const fs::path dir = fresh_dir("beside");
    fs::create_directories(dir / "sub");
    write_file(dir / "sub" / "RIVER.DAT", "");
    for (const std::string& deck : {(dir / "sub" / "RIVER.DAT").string(), std::string("sub/RIVER.DAT")}) {
        SCOPED_TRACE(deck);
        fs::remove(dir / "SCRATCH.TMP");
        fs::remove(dir / "sub" / "RIVER.OUT");
        fs::remove(dir / "sub" / "RIVER.DMP");
        const Batch b = batch(dir, deck);
        EXPECT_EQ(b.status, 2) << b.err;   // the empty deck stops the model
        EXPECT_TRUE(fs::exists(dir / "sub" / "RIVER.OUT"));
        EXPECT_TRUE(fs::exists(dir / "sub" / "RIVER.DMP"));
        EXPECT_TRUE(fs::exists(dir / "SCRATCH.TMP"));
        EXPECT_FALSE(fs::exists(dir / "RIVER.OUT"));
    }
}

TEST(DriverBatch, MissingDeckIsAnInputErrorWithoutFiles) {
    const fs::path dir = fresh_dir("nodeck");
    fs::create_directories(dir / "adir");
    for (const std::string deck : {"NOSUCH.DAT", "adir"}) {
        SCOPED_TRACE(deck);
        const Batch b = batch(dir, deck);
        EXPECT_EQ(b.status, 2);
        EXPECT_NE(b.err.find(deck), std::string::npos) << b.err;
        EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << b.err;
        EXPECT_FALSE(fs::exists(dir / "SCRATCH.TMP"));
        EXPECT_FALSE(fs::exists(dir / "NOSUCH.OUT"));
    }
}

TEST(DriverBatch, OutputFileThatCannotBeOpenedIsAFileError) {
    for (const std::string blocked : {"DECK.OUT", "DECK.DMP", "SCRATCH.TMP"}) {
        SCOPED_TRACE(blocked);
        const fs::path dir = fresh_dir("unwritable");
        write_file(dir / "DECK.DAT", "");
        fs::create_directories(dir / blocked);   // a directory where the file should go
        const Batch b = batch(dir, "DECK.DAT");
        EXPECT_EQ(b.status, 4) << b.err;
        EXPECT_NE(b.err.find(blocked), std::string::npos) << b.err;
    }
}

namespace {

// The estuary deck with its printouts moved past its end (the listing then
// holds only the echoes and the end line, written at the final flush).
std::vector<std::string> estuary_without_printouts() {
    auto lines = records(read_file(std::string(RIVNET_SOURCE_DIR) + "/examples/estuary/ESTUARY.DAT"));
    lines[5] = "  999.0000      3.00   11";
    return lines;
}

}  // namespace

TEST(DriverBatch, RestartDeckIsPutInPlaceOnlyAfterEveryOtherFileIsWritten) {
    struct Case {
        std::string full;   // the file that is a link to /dev/full
        bool printouts;     // the deck prints (the dump is written)
    };
    // The listing of a deck without printouts fails only at its final
    // flush, after the restart deck was written; a dump fails at the first
    // printout.
    for (const Case& c : {Case{"DECK.OUT", false}, Case{"DECK.DMP", true}}) {
        SCOPED_TRACE(c.full + " on /dev/full");
        const fs::path dir = fresh_dir("devfull");
        write_file(dir / "RESTART.OUT", "PREVIOUS DECK\r\n");
        fs::create_symlink("/dev/full", dir / c.full);
        auto deck = estuary_without_printouts();
        if (c.printouts) deck[5] = "      3.00      3.00   11";
        write_file(dir / "DECK.DAT", join_lines(deck));
        const Batch b = batch(dir, "DECK.DAT");
        EXPECT_EQ(b.status, 4) << b.err;
        EXPECT_NE(b.err.find(c.full + ": cannot write (No space left on device)"), std::string::npos) << b.err;
        EXPECT_EQ(read_file(dir / "RESTART.OUT"), "PREVIOUS DECK\r\n");
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_FALSE(e.path().filename().string().starts_with("RESTART.OUT.")) << e.path();   // no temporary left
    }
}

TEST(DriverBatch, InternalFaultIsStatus70WithTheListingWritten) {
    const fs::path dir = fresh_dir("internal");
    const RestartFault fault([] { throw std::logic_error("a fault planted by the test"); });
    const DeckRun d = run_deck(estuary_without_printouts(), dir);
    EXPECT_EQ(d.status, 70);
    EXPECT_EQ(d.err, "rivnet: internal error (a fault of the program, not of the deck): a fault planted by the test\n");
    const auto lines = d.listing_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("END OF  4800 CYCLE SIMULATION"), std::string::npos);
    EXPECT_EQ(lines.back(), "rivnet: internal error (a fault of the program, not of the deck): a fault planted by the test");
    EXPECT_FALSE(d.has("RESTART.OUT"));
}

TEST(DriverBatch, RestartInputForADeckThatIsNoRestartRunIsRefused) {
    const fs::path dir = fresh_dir("norestart");
    write_file(dir / "RESTART.INP", "");
    Options opt;
    opt.restart_from = (dir / "RESTART.INP").string();
    opt.restart_from_named = true;   // as --restart-from does
    const DeckRun d = run_deck(estuary_without_printouts(), dir, opt);
    EXPECT_EQ(d.status, 64);
    EXPECT_NE(d.err.find("DECK.DAT, line 4, columns 21-25 (JCUNIT): the program-control card does not ask for "
                         "a restart run"),
              std::string::npos)
        << d.err;
    EXPECT_FALSE(d.has("RESTART.OUT"));
}
