// The name dialogue and the names derived from a typed name.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/messages.h"
#include "harness.h"
#include "tests/test_driver_support.h"

using namespace rivnet;
using namespace rivnet::test;
using namespace rivnet::test::drv;

// ---- The name dialogue ---------------------------------------------------

namespace {

// Calls RIVNET4 inside the test process, with temporary files standing for the keyboard, the
// screen and the error stream. The helper prepares a folder and the typed lines, then returns the
// status, the captured text and the folder. Tests compare the screen record by record, or learn
// the derived names from the files left behind. The last test sets the deck in the options and so
// bypasses the dialogue.
const std::string TEST_MESSAGES = "    1 START\n    2 OPENED\n";
const std::string PROMPT = "$" + std::string(10, ' ') + " Enter The Name of The Input Data Set --> ";

// The status stays -1 until the driver has returned. files() reads the folder when it is called,
// and dialogue() uses one folder name for every run, so look at the files before starting the
// next.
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
    // Writing leaves the position at the end; without the rewind the driver would meet end of file
    // at once.
    std::rewind(in);
    std::FILE* scr = std::tmpfile();
    std::FILE* err = std::tmpfile();
    d.status = RIVNET4(opt, in, scr, err);
    // Both streams must be read before they are closed, since a tmpfile is deleted on closing.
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
    // A typed name is first cut to 12 characters, then its stem runs up to the first dot. So
    // "AB.DATXXXXXXXXXX" opens "AB.DATXXXXXX" and gives "AB.OUT", while "A.B.C" gives "A.OUT". A
    // leading blank is kept as part of the name.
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
        // Status 2 also comes when the keyboard ends without a usable name, so only the exact set
        // of files proves that the right deck was opened.
        EXPECT_EQ(d.files(), (std::set<std::string>{c.input, c.listing, c.dump, "SCRATCH.TMP", "MES.TXT"}));
    }
}

TEST(DriverDialogue, MissingFileShowsNoticeAndAsksAgain) {
    // The empty second line answers the notice, not a prompt: three lines are typed but PROMPT
    // appears only twice.
    const Dialogue d = dialogue("NOFILE.DAT\n\nA.DAT\n", {"A.DAT"});
    std::vector<std::string> recs = box({row(24, "START", 23)}, 10);
    recs.push_back(PROMPT);
    recs.push_back(CLEAR);
    for (int i = 0; i < 11; ++i) recs.push_back("");
    // NOFILE.DAT has 10 characters and is padded to 12, hence three blanks before "Does".
    recs.push_back("          The File You Specified NOFILE.DAT   Does Not Exist !");
    for (const auto& r : box({row(24, "START", 23)}, 10)) recs.push_back(r);
    recs.push_back(PROMPT);
    for (const auto& r : box({row(23, "OPENED", 23)}, 10)) recs.push_back(r);
    recs.push_back("");   // the end of the program closes the screen's last line
    EXPECT_EQ(d.screen, on_screen(recs));
    EXPECT_EQ(d.files(), (std::set<std::string>{"A.DAT", "A.OUT", "A.DMP", "SCRATCH.TMP", "MES.TXT"}));
}

TEST(DriverDialogue, KeyboardEndingDoesNotLoop) {
    // The input runs out at the first prompt, at the notice, and at the second prompt.
    for (const std::string keyboard : {"", "NOFILE.DAT\n", "NOFILE.DAT\n\n"}) {
        SCOPED_TRACE("keyboard '" + keyboard + "'");
        const Dialogue d = dialogue(keyboard, {"A.DAT"});
        EXPECT_EQ(d.status, 2);
        EXPECT_NE(d.err.find("keyboard"), std::string::npos) << d.err;
        // A.DAT exists but was never typed, so no run may start on it.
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
    // The deck has text so that opening it as the listing, which would empty it, shows in the
    // comparison below.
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
