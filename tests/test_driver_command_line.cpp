// The program's command line: usage and status, the message file, the
// batch console.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/messages.h"
#include "harness.h"
#include "tests/process.h"
#include "rivnet/version.h"
#include "tests/deck_builder.h"
#include "tests/test_driver_support.h"

using namespace rivnet;
using namespace rivnet::test;
using namespace rivnet::test::drv;

// ---- The program's command line -----------------------------------------------

namespace {

// Runs the built program through the shell, as a user would, and checks its exit status, its two
// output streams and the files it leaves. The helper takes a folder and an argument string,
// captures both streams in files there and hands back their text with the status. Tests that need
// typed input or a copy of the program build their own shell command instead. The last test runs
// nothing and checks the message file in the source tree.
struct Program {
    int status;
    std::string out, err;
};

// Runs the built program in `dir` with `args`, the keyboard empty.
Program program(const fs::path& dir, const std::string& args) {
    // The cd comes first because relative deck names and both capture files are resolved in the
    // new folder. The quotes keep blanks in the paths together, while args stays unquoted so that
    // the shell splits it into words. Reading /dev/null gives end of file at once, so no run can
    // wait for a key.
    const std::string cmd = "cd '" + dir.string() + "' && '" RIVNET_EXE "' " + args +
                            " >stdout.txt 2>stderr.txt </dev/null";
    // std::system returns a wait status, not the exit code, so it has to be unpacked before it is
    // compared. An abnormal end becomes -1, which matches no status expected here.
    const int rc = std::system(cmd.c_str());
    Program p{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(dir / "stdout.txt"),
              read_file(dir / "stderr.txt")};
    // The captures go once they are read, so that a later look at the folder finds only what the
    // run and the test put there. The console test compares two folders whose captured output
    // differs.
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
    return p;
}

}  // namespace

TEST(DriverCommandLine, UsageAndStatus) {
    const fs::path dir = fresh_dir("cli");
    struct Case {
        std::string args;
        int status;
        bool usage_on_stdout, usage_on_stderr;
    };
    // Misuse of the command line gives 64 with the usage on standard error. An option without its
    // value and one with an empty value ("--work-dir=") are separate cases. The last row is well
    // formed but names a deck that is not there, so it gives 2 and no usage.
    const std::vector<Case> cases = {
        {"--help", 0, true, false},
        {"-h", 0, true, false},
        {"--bogus DECK.DAT", 64, false, true},
        {"-x", 64, false, true},
        {"ONE.DAT TWO.DAT", 64, false, true},
        {"--restart-from", 64, false, true},
        {"--work-dir", 64, false, true},
        {"--out-dir", 64, false, true},
        {"--work-dir= DECK.DAT", 64, false, true},
        {"--report", 64, false, true},
        {"--report= DECK.DAT", 64, false, true},
        {"-q NOSUCH.DAT", 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Program p = program(dir, c.args);
        EXPECT_EQ(p.status, c.status) << p.err;
        // Comparing truth values checks absence as well as presence: for --help the usage must be
        // on standard output and must not be on standard error.
        EXPECT_EQ(p.out.find("usage: rivnet") != std::string::npos, c.usage_on_stdout);
        EXPECT_EQ(p.err.find("usage: rivnet") != std::string::npos, c.usage_on_stderr);
        if (c.args.starts_with("-q ")) {
            EXPECT_EQ(p.out, "");
        }
    }
}

TEST(DriverCommandLine, MessageFileFoundHereFirstThenBesideTheProgram) {
    const fs::path dir = fresh_dir("mesfind");
    write_file(dir / "DECK.DAT", "");
    // None in the current directory: the copy installed beside the program.
    // (A batch run shows the screens with --screens.)
    Program p = program(dir, "--screens DECK.DAT");
    EXPECT_EQ(p.status, 2);
    EXPECT_NE(p.out.find("LINK-NODE UNSTEADY FLOW MODEL"), std::string::npos) << p.out;
    // One in the current directory wins.
    write_file(dir / "RIVMES.DAT", "    1 A MESSAGE FILE OF THIS DIRECTORY\n");
    p = program(dir, "--screens DECK.DAT");
    EXPECT_NE(p.out.find("A MESSAGE FILE OF THIS DIRECTORY"), std::string::npos) << p.out;
    // The local file replaces the installed one as a whole; a mixture of both would still show
    // this title.
    EXPECT_EQ(p.out.find("LINK-NODE"), std::string::npos);
    // Quiet: nothing on the screen.
    p = program(dir, "-q DECK.DAT");
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.out, "");
}

TEST(DriverCommandLine, NoMessageFileAnywhereShowsTheBuiltInTexts) {
    // The program copied where no RIVMES.DAT lies beside it.
    const fs::path dir = fresh_dir("builtin");
    // The copy keeps the file's permissions, so it can be run. The fresh folder is both the
    // current directory and the program's own, which rules out both places where a message file
    // could be found.
    fs::copy_file(RIVNET_EXE, dir / "rivnet");
    write_file(dir / "DECK.DAT", "");
    const std::string cmd = "cd '" + dir.string() + "' && ./rivnet --screens DECK.DAT >stdout.txt 2>stderr.txt </dev/null";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2);   // the empty deck
    const std::string out = read_file(dir / "stdout.txt"), err = read_file(dir / "stderr.txt");
    EXPECT_NE(out.find("LINK-NODE UNSTEADY FLOW MODEL"), std::string::npos) << out;
    std::size_t notes = 0;
    // Each search starts one past the last hit, so repeated notes are counted, not just detected.
    // The note must come exactly once per run.
    for (std::size_t p = err.find("built-in message texts"); p != std::string::npos;
         p = err.find("built-in message texts", p + 1))
        ++notes;
    EXPECT_EQ(notes, 1u) << err;
}

TEST(DriverCommandLine, BatchScreenThatIsNoTerminalGetsBoxesWithoutClearing) {
    const fs::path dir = fresh_dir("noclear");
    write_file(dir / "A.DAT", "");
    // This is the ANSI sequence that erases the display. Standard output is a file in all these
    // runs, so it is never a terminal.
    const std::string clear = "\x1b[2J";
    Program p = program(dir, "--screens A.DAT");
    EXPECT_EQ(p.status, 2);
    const std::string border(54, '*');
    EXPECT_NE(p.out.find(border), std::string::npos) << p.out;
    EXPECT_EQ(p.out.find(clear), std::string::npos);
    // Without --screens a batch run shows none of them.
    p = program(dir, "A.DAT");
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.out.find(border), std::string::npos) << p.out;
    // The dialogue keeps its screen as it is.
    write_file(dir / "keys.txt", "A.DAT\n");
    // No deck is named, so the program asks for one and keys.txt answers. Here the erase sequence
    // is expected even though the output goes to a file.
    const std::string cmd = "cd '" + dir.string() + "' && '" RIVNET_EXE "' >stdout.txt 2>stderr.txt <keys.txt";
    std::system(cmd.c_str());
    const std::string dialogue = read_file(dir / "stdout.txt");
    EXPECT_NE(dialogue.find(clear), std::string::npos);
    EXPECT_NE(dialogue.find(border), std::string::npos);
}

// A batch run's console: a header (version, deck, titles, network and
// cycles), the status and every file the run wrote with its size; the files
// are those of a quiet run, byte for byte; --screens shows the screens.
TEST(DriverCommandLine, BatchConsoleNamesTheRunAndTheFilesItWrote) {
    // The first header entry is only the end of its line, because the version stands before it;
    // the others are whole lines. The two end strings are the start and finish of the status line,
    // since the text between them is not fixed.
    struct Case {
        std::string name, deck;
        int status;
        std::vector<std::string> header, end, written;
    };
    // The days follow from the cycles: 4800 x 90 s = 432000 s = 5.00 days, and 10 x 60 s = 600 s =
    // 0.0069 days, printed as 0.01. The stopped case does not list RESTART.OUT although one lies
    // in the folder, because that run did not write it.
    const std::vector<Case> cases = {
        {"completed", read_file(std::string(RIVNET_SOURCE_DIR) + "/examples/estuary/ESTUARY.DAT"), 0,
         {": DECK.DAT", "  ESTUARY - BRANCHED TIDAL ESTUARY, 40 JUNCTIONS, 44 CHANNELS",
          "  M2 TIDE AT THE MOUTH, RIVER AND TRIBUTARY INFLOWS, FLOOD ON TRIBUTARY A, WIND",
          "  40 junctions, 44 channels, 1 seaward boundary; 4800 cycles of 90 s (5.00 days)"},
         {"completed: cycle 4800, 5.00 days, in ", "(exit status 0)"},
         {"DECK.OUT", "DECK.DMP", "DECK.BAL", "SUMRY2.OUT", "RESTART.OUT", "SCRATCH.TMP"}},
        {"stopped", join_lines(one_channel_deck()), 3,
         {": DECK.DAT", "  VELOCITY LIMIT", "  ONE CHANNEL SET MOVING FAST",
          "  2 junctions, 1 channel, 0 seaward boundaries; 10 cycles of 60 s (0.01 days)"},
         {"stopped after cycle 0, ", "(exit status 3; the message is on standard error)"},
         {"DECK.OUT", "DECK.DMP", "DECK.BAL", "SCRATCH.TMP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path quiet = fresh_dir("console-q"), dir = fresh_dir("console");
        for (const fs::path& d : {quiet, dir}) {
            write_file(d / "DECK.DAT", c.deck);
            write_file(d / "RESTART.OUT", "PREVIOUS DECK\r\n");   // a stopped run leaves it alone
        }
        EXPECT_EQ(program(quiet, "-q DECK.DAT").status, c.status);
        const Program p = program(dir, "DECK.DAT");
        EXPECT_EQ(p.status, c.status) << p.err;
        EXPECT_EQ(folder_files(dir), folder_files(quiet));
        const std::vector<std::string> lines = records(p.out);
        // Header, status line, "files written:" and one line per file: 4 + 2 + 6 = 12 when
        // completed, 4 + 2 + 4 = 10 when stopped. It must be an ASSERT, as the indexing below
        // relies on the count.
        ASSERT_EQ(lines.size(), c.header.size() + 2 + c.written.size()) << p.out;
        EXPECT_EQ(lines[0].find("rivnet " + std::string(version())), 0u) << lines[0];
        EXPECT_TRUE(lines[0].ends_with(c.header[0])) << lines[0];
        for (std::size_t i = 1; i < c.header.size(); ++i) EXPECT_EQ(lines[i], c.header[i]);
        const std::string& end = lines[c.header.size()];
        EXPECT_TRUE(end.starts_with(c.end[0]) && end.ends_with(c.end[1])) << end;
        EXPECT_EQ(lines[c.header.size() + 1], "files written:");
        for (std::size_t i = 0; i < c.written.size(); ++i) {
            const std::string& l = lines[c.header.size() + 2 + i];
            // The sizes are read from the disk before the --screens run below uses the same folder
            // again. The blank put before the size stops 234 from matching a printed 1234.
            const std::string size = std::to_string(fs::file_size(dir / c.written[i])) + " bytes";
            EXPECT_TRUE(l.starts_with("  " + c.written[i] + " ") && l.ends_with(" " + size)) << l;
        }
        EXPECT_EQ(p.out.find("*****"), std::string::npos);
        // The screens, as before, with --screens.
        const Program s = program(dir, "--screens DECK.DAT");
        EXPECT_EQ(s.status, c.status);
        EXPECT_NE(s.out.find("LINK-NODE UNSTEADY FLOW MODEL"), std::string::npos);
        EXPECT_EQ(s.out.find("files written"), std::string::npos);
    }
}

TEST(DriverCommandLine, ShippedMessageFileHoldsEveryMessage) {
    const auto lines = records(read_file(std::string(RIVNET_SOURCE_DIR) + "/engine/RIVMES.DAT"));
    std::set<int> numbers;
    for (const auto& l : lines) {
        // Five columns of number, a blank and at least one character of text make 7; the upper
        // limit of 56 leaves 50 for the text. The lower limit also guards l[5] and the substr
        // below.
        ASSERT_GE(l.size(), 7u) << l;
        ASSERT_LE(l.size(), 56u) << l;
        EXPECT_EQ(l[5], ' ') << l;
        // std::stoi skips leading blanks, so "    1" gives 1. Being a set, it counts a number
        // found on several lines once.
        numbers.insert(std::stoi(l.substr(0, 5)));
        for (char ch : l) EXPECT_TRUE(ch >= 32 && ch < 127) << l;
    }
    std::set<int> wanted;
    // Comparing whole sets makes a missing number fail as well as one outside 1 to 17.
    for (int n = 1; n <= 17; ++n) wanted.insert(n);
    EXPECT_EQ(numbers, wanted);
}
