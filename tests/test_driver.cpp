// The run driver and the screen messages: the box drawn for a message, the
// name dialogue and the names derived from a typed name, batch runs, and the
// command line of the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/messages.h"
#include "harness.h"
#include "tests/restart_fault.h"
#include "tests/process.h"
#include "rivnet/version.h"
#include "tests/deck_builder.h"

namespace fs = std::filesystem;
using namespace rivnet;
using namespace rivnet::test;

namespace {

std::string slurp(std::FILE* f) {
    std::string s;
    std::fflush(f);
    std::rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// What the screen shows for a sequence of records: a line break before each
// record, whose first character is carriage control.
std::string on_screen(const std::vector<std::string>& recs) {
    std::string s;
    for (const auto& r : recs) s += "\n" + (r.empty() ? std::string() : r.substr(1));
    return s;
}

const std::string CLEAR = std::string(" \x1b[2J");
const std::string BORDER = std::string(12, ' ') + std::string(54, '*');

// A box row: an asterisk, `left` blanks, the text, `right` blanks, an asterisk.
std::string row(int left, const std::string& text, int right) {
    return std::string(12, ' ') + "*" + std::string(left, ' ') + text + std::string(right, ' ') + "*";
}

// The records of a cleared screen holding a box of `rows` with `empties`
// empty rows above and below it.
std::vector<std::string> box(const std::vector<std::string>& rows, int empties) {
    std::vector<std::string> recs{CLEAR};
    for (int i = 0; i < empties; ++i) recs.push_back("  ");
    recs.push_back(BORDER);
    for (const auto& r : rows) recs.push_back(r);
    recs.push_back(BORDER);
    for (int i = 0; i < empties; ++i) recs.push_back("  ");
    return recs;
}

// A Run whose screen is a temporary file.
struct ScreenRun {
    std::unique_ptr<rivnet::Run> r = std::make_unique<rivnet::Run>();
    std::FILE* f = std::tmpfile();
    explicit ScreenRun(const std::string& message_file, bool quiet = false) {
        r->opt.message_file = message_file;
        r->opt.quiet = quiet;
        r->io.set_screen(f);
    }
    std::string screen() {
        r->io.flush_all();
        return slurp(f);
    }
    ~ScreenRun() {
        r->io.close_all(true);
        r.reset();
        std::fclose(f);
    }
};

struct BoxCase {
    const char* what;
    std::string file;   // message file
    int n;              // message shown
    std::vector<std::string> rows;
    int empties;
};

}  // namespace

TEST(DriverMessages, BoxIsCentredOnTheScreen) {
    std::string thirty;
    for (int i = 1; i <= 30; ++i) thirty += "    7 LINE " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    std::vector<std::string> first24;
    for (int i = 1; i <= 24; ++i)
        first24.push_back(row(23, "LINE " + std::string(i < 10 ? "0" : "") + std::to_string(i), 22));
    const std::string fifty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMN";
    const std::vector<BoxCase> cases = {
        {"one line", "    1 RUNNING\n", 1, {row(23, "RUNNING", 22)}, 10},
        {"two lines", "    2 FIRST LINE\n    2 SECOND\n", 2,
         {row(21, "FIRST LINE", 21), row(23, "SECOND", 23)}, 10},
        {"records spread over the file", "    4 ONE\n    5 OTHER\n    4 TWO\n    3 X\n    4 THREE\n", 4,
         {row(25, "ONE", 24), row(25, "TWO", 24), row(24, "THREE", 23)}, 9},
        {"a full 50-character line", "    1 " + fifty + "\n", 1, {row(1, fifty, 1)}, 10},
        {"a blank line inside", "    6 ABOVE\n    6\n    6 BELOW\n", 6,
         {row(24, "ABOVE", 23), row(52, "", 0), row(24, "BELOW", 23)}, 9},
        {"inner blanks kept, trailing ignored", "   12 A  B      \n", 12, {row(24, "A  B", 24)}, 10},
        {"more lines than the screen keeps its first 24", thirty, 7, first24, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_dir("box");
        write_file(dir / "MES.DAT", c.file);
        ScreenRun s((dir / "MES.DAT").string());
        GETMES(*s.r, c.n);
        EXPECT_EQ(s.screen(), on_screen(box(c.rows, c.empties)));
    }
}

TEST(DriverMessages, NothingShownWithoutTheNumberOrWhenQuiet) {
    const fs::path dir = fresh_dir("nomes");
    write_file(dir / "MES.DAT", "    1 RUNNING\n    2 OTHER\n");
    {
        ScreenRun s((dir / "MES.DAT").string());
        GETMES(*s.r, 9);
        GETMES(*s.r, 9);   // a second look-up after one that found nothing
        EXPECT_EQ(s.screen(), "");
    }
    {
        ScreenRun s((dir / "MISSING.DAT").string(), true);
        GETMES(*s.r, 1);
        CLRSCR(*s.r);
        EXPECT_EQ(s.screen(), "");
    }
    {
        // The message file is read afresh each time: the same number twice
        // draws the same box twice.
        ScreenRun s((dir / "MES.DAT").string());
        GETMES(*s.r, 2);
        GETMES(*s.r, 2);
        const std::string one = on_screen(box({row(24, "OTHER", 23)}, 10));
        EXPECT_EQ(s.screen(), one + one);
    }
}

TEST(DriverMessages, NamedMessageFileMissingStopsTheRunNoneNamedUsesTheBuiltInTexts) {
    const fs::path dir = fresh_dir("mesmissing");
    {
        ScreenRun s((dir / "MISSING.DAT").string());
        EXPECT_THROW(GETMES(*s.r, 1), RunStop);
    }
    // No file named: the built-in texts, which are those of the shipped file.
    const std::string shipped = read_file(std::string(RIVNET_SOURCE_DIR) + "/engine/RIVMES.DAT");
    EXPECT_EQ(std::string(builtin_message_text()), shipped);
    ScreenRun builtin("");
    ScreenRun file(std::string(RIVNET_SOURCE_DIR) + "/engine/RIVMES.DAT");
    for (int n : {1, 2, 15, 17}) {
        GETMES(*builtin.r, n);
        GETMES(*file.r, n);
    }
    const std::string shown = builtin.screen();
    EXPECT_NE(shown.find("LINK-NODE UNSTEADY FLOW MODEL"), std::string::npos) << shown;
    EXPECT_EQ(shown, file.screen());
}

TEST(DriverMessages, ClearScreen) {
    ScreenRun s("");
    CLRSCR(*s.r);
    EXPECT_EQ(s.screen(), "\n\x1b[2J");
}

// ---- The name dialogue ---------------------------------------------------

namespace {

const std::string TEST_MESSAGES = "    1 START\n    2 OPENED\n";
const std::string PROMPT = "$" + std::string(10, ' ') + " Enter The Name of The Input Data Set --> ";

struct Dialogue {
    int status = -1;
    std::string screen, err;
    fs::path dir;
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
};

// Runs the dialogue with `keyboard` as the typed lines, in a fresh directory
// holding the (empty) files `inputs`. The model stops on an empty deck.
Dialogue dialogue(const std::string& keyboard, const std::vector<std::string>& inputs,
                  bool quiet = false) {
    Dialogue d;
    d.dir = fresh_dir("dialogue");
    for (const auto& f : inputs) write_file(d.dir / f, "");
    write_file(d.dir / "MES.TXT", TEST_MESSAGES);
    Options opt;
    opt.quiet = quiet;
    opt.work_dir = d.dir.string();
    opt.message_file = (d.dir / "MES.TXT").string();
    std::FILE* in = std::tmpfile();
    std::fputs(keyboard.c_str(), in);
    std::rewind(in);
    std::FILE* scr = std::tmpfile();
    std::FILE* err = std::tmpfile();
    d.status = RIVNET4(opt, in, scr, err);
    d.screen = slurp(scr);
    d.err = slurp(err);
    std::fclose(in);
    std::fclose(scr);
    std::fclose(err);
    return d;
}

}  // namespace

TEST(DriverDialogue, NamesDerivedFromTheTypedName) {
    struct Case {
        std::string typed, input, listing, dump;
    };
    const std::vector<Case> cases = {
        {"RIVER.DAT", "RIVER.DAT", "RIVER.OUT", "RIVER.DMP"},
        {"A.B.C", "A.B.C", "A.OUT", "A.DMP"},
        {" X.DAT", " X.DAT", " X.OUT", " X.DMP"},
        {"ABCDEFGH.DAT", "ABCDEFGH.DAT", "ABCDEFGH.OUT", "ABCDEFGH.DMP"},
        {"ABCDEFGHIJ.D", "ABCDEFGHIJ.D", "ABCDEFGHIJ.OUT", "ABCDEFGHIJ.DMP"},
        {"NODOT", "NODOT", "NODOT.OUT", "NODOT.DMP"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL", "ABCDEFGHIJKL.OUT", "ABCDEFGHIJKL.DMP"},
        {"AB.DATXXXXXXXXXX", "AB.DATXXXXXX", "AB.OUT", "AB.DMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed '" + c.typed + "'");
        const Dialogue d = dialogue(c.typed + "\n", {c.input}, true);
        EXPECT_EQ(d.status, 2) << d.err;   // the empty deck stops the model
        EXPECT_EQ(d.files(), (std::set<std::string>{c.input, c.listing, c.dump, "SCRATCH.TMP", "MES.TXT"}));
    }
}

TEST(DriverDialogue, MissingFileShowsNoticeAndAsksAgain) {
    const Dialogue d = dialogue("NOFILE.DAT\n\nA.DAT\n", {"A.DAT"});
    std::vector<std::string> recs = box({row(24, "START", 23)}, 10);
    recs.push_back(PROMPT);
    recs.push_back(CLEAR);
    for (int i = 0; i < 11; ++i) recs.push_back("");
    recs.push_back("          The File You Specified NOFILE.DAT   Does Not Exist !");
    for (const auto& r : box({row(24, "START", 23)}, 10)) recs.push_back(r);
    recs.push_back(PROMPT);
    for (const auto& r : box({row(23, "OPENED", 23)}, 10)) recs.push_back(r);
    recs.push_back("");   // the end of the program closes the screen's last line
    EXPECT_EQ(d.screen, on_screen(recs));
    EXPECT_EQ(d.files(), (std::set<std::string>{"A.DAT", "A.OUT", "A.DMP", "SCRATCH.TMP", "MES.TXT"}));
}

TEST(DriverDialogue, KeyboardEndingDoesNotLoop) {
    for (const std::string keyboard : {"", "NOFILE.DAT\n", "NOFILE.DAT\n\n"}) {
        SCOPED_TRACE("keyboard '" + keyboard + "'");
        const Dialogue d = dialogue(keyboard, {"A.DAT"});
        EXPECT_EQ(d.status, 2);
        EXPECT_NE(d.err.find("keyboard"), std::string::npos) << d.err;
        EXPECT_FALSE(fs::exists(d.dir / "A.OUT"));
    }
}

TEST(DriverDialogue, QuietDialogueShowsOnlyThePrompt) {
    const Dialogue d = dialogue("A.DAT\n", {"A.DAT"}, true);
    EXPECT_EQ(d.screen, on_screen({PROMPT}));
}

TEST(DriverDialogue, OutputNameThatIsTheInputIsRefused) {
    // "X.OUT" would be its own listing: the deck must not be overwritten.
    const fs::path dir = fresh_dir("self");
    write_file(dir / "X.OUT", "DECK TEXT\r\n");
    Options opt;
    opt.work_dir = dir.string();
    opt.deck = "X.OUT";
    opt.quiet = true;
    std::FILE* in = std::tmpfile();
    std::FILE* scr = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RIVNET4(opt, in, scr, err), 2);
    EXPECT_NE(slurp(err).find("X.OUT"), std::string::npos);
    EXPECT_EQ(read_file(dir / "X.OUT"), "DECK TEXT\r\n");
    std::fclose(in);
    std::fclose(scr);
    std::fclose(err);
}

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

// ---- The program's command line -----------------------------------------------

namespace {

struct Program {
    int status;
    std::string out, err;
};

// Runs the built program in `dir` with `args`, the keyboard empty.
Program program(const fs::path& dir, const std::string& args) {
    const std::string cmd = "cd '" + dir.string() + "' && '" RIVNET_EXE "' " + args +
                            " >stdout.txt 2>stderr.txt </dev/null";
    const int rc = std::system(cmd.c_str());
    Program p{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(dir / "stdout.txt"),
              read_file(dir / "stderr.txt")};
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
    EXPECT_EQ(p.out.find("LINK-NODE"), std::string::npos);
    // Quiet: nothing on the screen.
    p = program(dir, "-q DECK.DAT");
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.out, "");
}

TEST(DriverCommandLine, NoMessageFileAnywhereShowsTheBuiltInTexts) {
    // The program copied where no RIVMES.DAT lies beside it.
    const fs::path dir = fresh_dir("builtin");
    fs::copy_file(RIVNET_EXE, dir / "rivnet");
    write_file(dir / "DECK.DAT", "");
    const std::string cmd = "cd '" + dir.string() + "' && ./rivnet --screens DECK.DAT >stdout.txt 2>stderr.txt </dev/null";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2);   // the empty deck
    const std::string out = read_file(dir / "stdout.txt"), err = read_file(dir / "stderr.txt");
    EXPECT_NE(out.find("LINK-NODE UNSTEADY FLOW MODEL"), std::string::npos) << out;
    std::size_t notes = 0;
    for (std::size_t p = err.find("built-in message texts"); p != std::string::npos;
         p = err.find("built-in message texts", p + 1))
        ++notes;
    EXPECT_EQ(notes, 1u) << err;
}

TEST(DriverCommandLine, BatchScreenThatIsNoTerminalGetsBoxesWithoutClearing) {
    const fs::path dir = fresh_dir("noclear");
    write_file(dir / "A.DAT", "");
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
    struct Case {
        std::string name, deck;
        int status;
        std::vector<std::string> header, end, written;
    };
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
        ASSERT_EQ(lines.size(), c.header.size() + 2 + c.written.size()) << p.out;
        EXPECT_EQ(lines[0].find("rivnet " + std::string(version())), 0u) << lines[0];
        EXPECT_TRUE(lines[0].ends_with(c.header[0])) << lines[0];
        for (std::size_t i = 1; i < c.header.size(); ++i) EXPECT_EQ(lines[i], c.header[i]);
        const std::string& end = lines[c.header.size()];
        EXPECT_TRUE(end.starts_with(c.end[0]) && end.ends_with(c.end[1])) << end;
        EXPECT_EQ(lines[c.header.size() + 1], "files written:");
        for (std::size_t i = 0; i < c.written.size(); ++i) {
            const std::string& l = lines[c.header.size() + 2 + i];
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
        ASSERT_GE(l.size(), 7u) << l;
        ASSERT_LE(l.size(), 56u) << l;
        EXPECT_EQ(l[5], ' ') << l;
        numbers.insert(std::stoi(l.substr(0, 5)));
        for (char ch : l) EXPECT_TRUE(ch >= 32 && ch < 127) << l;
    }
    std::set<int> wanted;
    for (int n = 1; n <= 17; ++n) wanted.insert(n);
    EXPECT_EQ(numbers, wanted);
}
