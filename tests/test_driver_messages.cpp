// The screen messages: the box drawn for a message, its texts from a message
// file or built in, and the cleared screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/messages.h"
#include "harness.h"
#include "tests/test_driver_support.h"

using namespace rivnet;
using namespace rivnet::test;
using namespace rivnet::test::drv;

namespace {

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
