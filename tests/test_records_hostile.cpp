// Records under hostile input and hostile surroundings: a symbolic link
// planted where the restart deck's temporary file used to be, a temporary
// that cannot be made, a full device under the listing, decks without line
// ends, and control bytes in a field.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "run/stop_line.h"
#include "records/units.h"
#include "tests/harness.h"
#include "tests/process.h"

namespace rivnet::test {
namespace {

namespace fs = std::filesystem;

const std::string SRC = RIVNET_SOURCE_DIR;

// The first day of the restart example: 12 junctions, 1440 cycles.
std::vector<std::string> example_deck() { return records(read_file(SRC + "/examples/restart/RUN1.DAT")); }



const std::set<std::string> kRunFiles = {"DECK.DAT", "DECK.OUT", "DECK.DMP", "SCRATCH.TMP", "SUMRY2.OUT",
                                         "RESTART.OUT"};

// ---- The restart deck's temporary file -----------------------------------

TEST(RecordsHostile, PlantedLinksAreNeverWrittenThrough) {
    // A link at the name the temporary file once had, and the deck itself a
    // link: neither target changes; the deck becomes a file of its own.
    const fs::path dir = fresh_dir("planted");
    write_file(dir / "VICTIM.TXT", "precious\n");
    write_file(dir / "OTHER.TXT", "also precious\n");
    fs::create_symlink(dir / "VICTIM.TXT", dir / "RESTART.OUT.tmp");
    fs::create_symlink(dir / "OTHER.TXT", dir / "RESTART.OUT");
    const DeckRun d = run_deck(example_deck(), dir);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(read_file(dir / "VICTIM.TXT"), "precious\n");
    EXPECT_EQ(read_file(dir / "OTHER.TXT"), "also precious\n");
    EXPECT_TRUE(fs::is_symlink(dir / "RESTART.OUT.tmp"));
    EXPECT_FALSE(fs::is_symlink(dir / "RESTART.OUT"));
    EXPECT_EQ(records(d.file("RESTART.OUT")).size(), 3u + 12u + 12u);
    std::set<std::string> want = kRunFiles;
    want.insert({"VICTIM.TXT", "OTHER.TXT", "RESTART.OUT.tmp", "DECK.BAL"});
    EXPECT_EQ(names_in(dir), want);
}

TEST(RecordsHostile, TemporaryRemovedOnEveryPathThatDoesNotRenameIt) {
    static const Layout L("(I5)");
    struct Case {
        const char* what;
        std::function<void(Units&)> end;
    };
    const std::vector<Case> cases = {
        {"the run stops", [](Units& io) { io.close_all(false); }},
        {"a fast exit removes the temporaries first", [](Units& io) { io.discard_temporaries(); }},
        {"the unit table is dropped unclosed", [](Units&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_dir("tmpgone");
        write_file(dir / "RESTART.OUT", "PREVIOUS DECK\r\n");
        std::string temporary;
        {
            Units io;
            io.open(9, (dir / "RESTART.OUT").string(), Status::Unknown, Form::Text, nullptr, true);
            { Writer w = io.write(9, L); w << 7; w.done(); }
            ASSERT_EQ(io.temporary_files().size(), 1u);
            temporary = io.temporary_files()[0];
            EXPECT_TRUE(fs::exists(temporary));
            c.end(io);
            if (std::string(c.what).starts_with("a fast")) {
                EXPECT_FALSE(fs::exists(temporary));
            }
        }
        EXPECT_EQ(read_file(dir / "RESTART.OUT"), "PREVIOUS DECK\r\n");
        EXPECT_EQ(names_in(dir), std::set<std::string>{"RESTART.OUT"});
    }
}

TEST(RecordsHostile, TemporaryThatCannotBeMadeSaysWhyAndNamesTheFileAtFault) {
    const fs::path dir = fresh_dir("notmp");
    {
        // No folder to make it in.
        Units io;
        Exit code = Exit::Completed;
        const std::string deck = (dir / "gone" / "RESTART.OUT").string();
        EXPECT_EQ(stop_message([&] { io.open(9, deck, Status::Unknown, Form::Text, nullptr, true); }, &code),
                  deck + ": cannot open (no temporary file can be made in the folder " + (dir / "gone").string() +
                      ": No such file or directory)");
        EXPECT_EQ(code, Exit::FileError);
    }
    {
        // The deck's name is a directory: the whole run says so.
        fs::create_directories(dir / "RESTART.OUT");
        const DeckRun d = run_deck(example_deck(), dir);
        EXPECT_EQ(d.status, 4);
        EXPECT_EQ(d.err, "rivnet: cannot open the restart deck " + (dir / "RESTART.OUT").string() +
                             " (Is a directory)\n");
        EXPECT_TRUE(fs::is_directory(dir / "RESTART.OUT"));
        std::set<std::string> want = kRunFiles;
        want.insert("DECK.BAL");   // the run computed its cycles: its balance is written
        EXPECT_EQ(names_in(dir), want);
    }
}

// ---- The stop line on a listing that cannot be written ---------------------

TEST(RecordsHostile, StopLineThatCannotBeWrittenLeavesNoCopyBehind) {
    static const Layout L_FILL("(A100)");
    static const Layout L_LINE("('ERROR. JUNCTION ',I5,' HAS NO CHANNEL ENTERING IT')");
    {
        // A throw from inside the record: the copy ends with it.
        auto r = std::make_unique<rivnet::Run>();
        const fs::path dir = fresh_dir("stopline");
        r->io.open(U_LISTING, (dir / "LIST.OUT").string(), Status::Unknown, Form::Text);
        const std::string msg = stop_message([&] {
            stop_with_line_of(*r, Exit::InputError, "", L_LINE, [](Writer& w) {
                w << 3;
                stop_run(Exit::FileError, "thrown inside the record");
            });
        });
        EXPECT_EQ(msg, "thrown inside the record");
        EXPECT_FALSE(r->io.copying(U_LISTING));
        { Writer w = r->io.write(U_LISTING, L_FILL); w << std::string_view("after"); w.done(); }
        EXPECT_NO_THROW(r->io.close_all(false));
    }
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    {
        // A listing on a full device: the write of the stop line fails.
        auto r = std::make_unique<rivnet::Run>();
        r->io.open(U_LISTING, "/dev/full", Status::Unknown, Form::Text);
        const std::string hundred(100, 'x');
        bool failed = false;
        for (int i = 0; i < 100000 && !failed; ++i) {
            try {
                Writer w = r->io.write(U_LISTING, L_FILL);
                w << std::string_view(hundred);
                w.done();
            } catch (const RunStop&) {
                failed = true;
            }
        }
        ASSERT_TRUE(failed);
        Exit code = Exit::Completed;
        const std::string msg = stop_message([&] { stop_with_line(*r, Exit::InputError, "", L_LINE, 3); }, &code);
        EXPECT_EQ(msg, "/dev/full: cannot write (No space left on device)");
        EXPECT_EQ(code, Exit::FileError);
        EXPECT_FALSE(r->io.copying(U_LISTING));
        EXPECT_NO_THROW(r->io.close_all(false));
    }
}

// ---- Decks without line ends ------------------------------------------------

TEST(RecordsHostile, RecordLongerThan64KiBIsRefusedAtOnce) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        int line;
    };
    const std::vector<Case> cases = {
        {"an endless device", [](const fs::path& deck) { fs::create_symlink("/dev/zero", deck); }, 1},
        {"a file without line ends",
         [](const fs::path& deck) { write_file(deck, std::string(200000, 'x')); }, 1},
        {"binary bytes in line 3",
         [](const fs::path& deck) {
             std::string junk(70000, '\0');
             for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7 + 3) % 256 == 10 ? 0 : (i * 7 + 3) % 256);
             write_file(deck, "TITLE ONE\r\nTITLE TWO\r\n" + junk);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_dir("endless");
        c.make(dir / "DECK.DAT");
        const ChildRun run = run_child({RIVNET_EXE, "-q", "DECK.DAT"}, dir, std::chrono::seconds(60));
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, "DECK.DAT, line " + std::to_string(c.line) +
                               ": the record is more than 65536 bytes long (a record may hold at most 65536); "
                               "the file is not a deck of text records\n");
        EXPECT_LT(run.peak_kb, 200 * 1024) << "peak resident set " << run.peak_kb << " kB";
        EXPECT_FALSE(fs::exists(dir / "RESTART.OUT"));
    }
}

TEST(RecordsHostile, RecordOfExactly64KiBIsRead) {
    static const Layout L("(A5)");
    const fs::path dir = fresh_dir("max");
    for (std::size_t len : {std::size_t{65536}, std::size_t{65537}}) {
        write_file(dir / "IN.DAT", std::string(len, 'y') + "\r\nNEXT\r\n");
        Units io;
        io.open(20, (dir / "IN.DAT").string(), Status::Old, Form::Text);
        char got[5];
        const std::string msg = stop_message([&] {
            for (int rec = 0; rec < 2; ++rec) {
                Reader rd = io.read(20, L);
                rd >> std::span<char>(got, 5);
                rd.done();
            }
        });
        if (len == 65536) {
            EXPECT_EQ(msg, "(no stop)");
            EXPECT_EQ(std::string(got, 4), "NEXT");
        } else {
            EXPECT_NE(msg.find("line 1: the record is more than 65536 bytes long"), std::string::npos) << msg;
        }
    }
}

// ---- Control bytes in a field -----------------------------------------------

TEST(RecordsHostile, FieldBytesAreQuotedEscaped) {
    static const Layout L("(I5)");
    struct Case {
        std::string field;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {std::string("  1\0" "2", 5), "\"  1\\02\""},
        {"\x1b[2J", "\"\\x1b[2J\""},
        {"1\t2", "\"1\\t2\""},
        {"1\r2", "\"1\\r2\""},
        {"\xc3\xa9t\xc3\xa9", "\"\\xc3\\xa9t\\xc3\\xa9\""},
        {"1\\2", "\"1\\\\2\""},
        {"\x7f" "12", "\"\\x7f12\""},
    };
    const fs::path dir = fresh_dir("escape");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        write_file(dir / "IN.DAT", c.field + "\r\n");
        Units io;
        io.open(20, (dir / "IN.DAT").string(), Status::Old, Form::Text);
        int v = 0;
        const std::string msg = stop_message([&] {
            Reader rd = io.read(20, L);
            rd >> v;
            rd.done();
        });
        EXPECT_EQ(msg, (dir / "IN.DAT").string() + ", line 1, columns 1-5 (I5): " + c.quoted + " is not a number");
    }
}

TEST(RecordsHostile, ControlBytesInADeckReachStderrAndTheListingWhole) {
    std::vector<std::string> deck = example_deck();
    deck[3].replace(5, 5, std::string("1\0" "\x1b" "2 ", 5));   // NC, columns 6-10
    const DeckRun d = run_deck(deck);
    EXPECT_EQ(d.status, 2);
    const std::string want = "DECK.DAT, line 4, columns 6-10 (I5): \"1\\0\\x1b2 \" is not a number";
    ASSERT_GE(d.err.size(), 1u);
    EXPECT_EQ(d.err.substr(d.err.find("DECK.DAT")), want + "\n");
    for (char ch : d.err.substr(0, d.err.size() - 1))
        EXPECT_GE(static_cast<unsigned char>(ch), 32) << "a control byte on stderr";
    ASSERT_FALSE(d.listing_lines().empty());
    const std::string last = d.listing_lines().back();
    EXPECT_NE(last.find(want), std::string::npos) << last;
}

}  // namespace
}  // namespace rivnet::test
