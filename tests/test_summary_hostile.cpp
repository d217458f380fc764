// The hydraulic summary under hostile input: a quality time step of many
// cycles costs memory in proportion to the work only, and both summary
// readers (C++ and Python) and the rivnet-summary program refuse damaged
// files, directories and devices with one clear line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/process.h"
#include "tools/summary_reader.h"

namespace rivnet::test {
namespace {

namespace fs = std::filesystem;
namespace sm = rivnet::summary;

const std::string SRC = RIVNET_SOURCE_DIR;

std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }
fs::path summary_tool() { return fs::path(RIVNET_EXE).parent_path() / "tools" / "rivnet-summary"; }
// The Python package's reader (the module's, built beside the program):
// the command that reads one file with it, saying a refusal in one line
// on standard error with status 1; empty when the module is not built.
std::vector<std::string> python_reader(const std::string& path) {
    const fs::path package = fs::path(RIVNET_EXE).parent_path() / "python";
    bool built = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(package / "rivnet", ec))
        built |= e.path().filename().string().starts_with("_rivnet");
    if (!built) return {};
    return {"env", "PYTHONPATH=" + package.string(), python(), "-c",
            "import sys, rivnet\n"
            "try:\n    rivnet.read_summary(sys.argv[1])\n"
            "except rivnet.FormatError as e:\n    print('rivnet.read_summary: ' + str(e), file=sys.stderr); sys.exit(1)\n",
            path};
}

// ---- Memory --------------------------------------------------------------

// The restart example's first day (12 junctions) with a summary of one
// quality time step of 20000 cycles, sampled every cycle, over 20000 cycles.
std::vector<std::string> long_quality_step(int sumry) {
    std::vector<std::string> deck = records(read_file(SRC + "/examples/restart/RUN1.DAT"));
    deck[3].replace(10, 5, "20000");                                   // NCYC
    deck[8] = Card().i(5, sumry).t(5, "1.").x(1).i(2, 0).i(2, 0).t(5, "1.").i(5, 20000).i(5, 1);
    return deck;
}

TEST(SummaryHostile, SampleBuffersFollowTheWorkNotTheCapacity) {
    // The buffers held 201 rows of NODYN + 2 entries whatever the network:
    // 64 MB here, 320 MB for NODYN 99999. They now hold the network's rows.
    long peak[2] = {};
    for (int sumry : {0, 2}) {
        const fs::path dir = fresh_dir("rss");
        std::string text;
        for (const auto& l : long_quality_step(sumry)) text += l + "\r\n";
        write_file(dir / "DECK.DAT", text);
        const ChildRun run = run_child({RIVNET_EXE, "-q", "DECK.DAT"}, dir, std::chrono::seconds(120));
        ASSERT_EQ(run.status, 0) << run.err;
        peak[sumry / 2] = run.peak_kb;
        if (sumry == 2) {
            const sm::Summary s = sm::read_summary((dir / "SUMRY2.OUT").string());
            EXPECT_EQ(s.header.NODYN, 20000);
            EXPECT_EQ(s.blocks.size(), 1u);
        }
    }
    // 13 rows of 20002 entries in four buffers: 4.2 MB.
    EXPECT_LT(peak[1] - peak[0], 16 * 1024) << "with a summary " << peak[1] << " kB, without " << peak[0] << " kB";
}

// ---- Damaged summary files ---------------------------------------------------

struct Damage {
    const char* what;
    std::string bytes;
    std::string message;   // part of the message, after the file name
};

// Cuts `text` after its first `n` lines.
std::string first_lines(const std::string& text, int n) {
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) pos = text.find('\n', pos) + 1;
    return text.substr(0, pos);
}

std::vector<Damage> damaged_files() {
    // The first day of the restart example: 32 header lines, then blocks of
    // 25 lines every 30 cycles; the first summary point is at cycle 720.
    const std::string text = read_file(SRC + "/tests/golden/RUN1.SUM");
    const std::string binary = read_file(SRC + "/tests/golden/TIDETAB.SUM");
    std::string short_line = text;
    const std::size_t line40 = first_lines(text, 39).size();
    short_line.erase(line40, 3);   // three columns fewer in a B2 line
    std::string missing_block = first_lines(text, 32 + 25 * 3) + text.substr(first_lines(text, 32 + 25 * 4).size());
    std::string huge_count = text;
    huge_count.replace(8, 5, "99999");   // NC of H1
    // H1 announces 100000 channels, and H2's length says so: 2000008 bytes.
    std::string huge_record = binary;
    huge_record.replace(8, 4, std::string("\xa0\x86\x01\x00", 4));
    huge_record.replace(40, 4, std::string("\x88\x84\x1e\x00", 4));
    const std::string cut = text.substr(0, text.size() - 7);
    const std::size_t last_line = cut.rfind('\n') + 1;
    return {
        {"text cut inside its last line", cut,
         ", line 1232 (byte " + std::to_string(last_line) + "): the file ends inside this line (it has no line end)"},
        {"text cut at a line end in the first summary period", first_lines(text, 32 + 25 * 10),
         ": the file ends after 10 blocks; its header announces at least 24"},
        {"text with a block left out", missing_block,
         ", line 108: block 4 starts at cycle 120 where the header's ISUMB and NODYN put cycle 90"},
        {"text with a short line", short_line, ", line 40 (B2 (segments)): 105 columns where the record has 108"},
        {"text announcing more channels than it holds", huge_count,
         ", line 1: the channels and junctions it announces need 100013 lines; the file has 1231 more"},
        {"binary cut inside its last record", binary.substr(0, binary.size() - 5),
         ": B3 (channel flows): record runs past the end of the file"},
        {"binary record longer than the file", huge_record,
         ", byte 40: H2 (channels): record runs past the end of the file"},
    };
}

TEST(SummaryHostile, CppReaderRefusesDamagedFiles) {
    for (const Damage& d : damaged_files()) {
        SCOPED_TRACE(d.what);
        try {
            sm::parse_summary(d.bytes, "S.OUT");
            ADD_FAILURE() << "read without complaint";
        } catch (const sm::FormatError& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind("S.OUT", 0), 0u) << m;
            EXPECT_NE(m.find(d.message), std::string::npos) << m;
        }
    }
}

TEST(SummaryHostile, PythonReaderRefusesDamagedFiles) {
    if (python_reader("S.OUT").empty()) GTEST_SKIP() << "the Python module is not built";
    const fs::path dir = fresh_dir("pyhostile");
    for (const Damage& d : damaged_files()) {
        SCOPED_TRACE(d.what);
        write_file(dir / "S.OUT", d.bytes);
        const ChildRun run = run_child(python_reader("S.OUT"), dir);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(run.err.rfind("rivnet.read_summary: S.OUT", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(d.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(SummaryHostile, OnlyRegularFilesAreRead) {
    const fs::path dir = fresh_dir("notfile");
    fs::create_directories(dir / "ADIR");
    struct Case {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {(dir / "ADIR").string(), "is a directory, not a summary file"},
        {"/dev/zero", "is not a regular file"},
        {(dir / "NONE").string(), "the file cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            sm::read_summary(c.path);
            ADD_FAILURE() << "read";
        } catch (const sm::FormatError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.path + ": " + c.message, 0), 0u) << e.what();
        }
        std::vector<std::vector<std::string>> programs;
        if (fs::exists(summary_tool())) programs.push_back({summary_tool().string(), c.path});
        if (fs::exists(summary_tool())) programs.push_back({summary_tool().string(), "--to-text", c.path, "OUT.TXT"});
        if (!python_reader(c.path).empty()) programs.push_back(python_reader(c.path));
        for (const auto& args : programs) {
            SCOPED_TRACE(args[0]);
            // The Python reader once read /dev/zero until memory ran out: a
            // limit on its address space makes that a quick failure.
            const long limit_mb = args[0] == "env" ? 1024 : 0;
            const ChildRun run = run_child(args, dir, std::chrono::seconds(30), limit_mb);
            EXPECT_FALSE(run.timed_out);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find(c.path + ": " + c.message), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(dir / "OUT.TXT"));
        }
    }
}

}  // namespace
}  // namespace rivnet::test
