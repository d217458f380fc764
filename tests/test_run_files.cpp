// The files of a run as a user meets them, in the built program: outputs
// that would land on the deck, on each other or on a fixed file of the run
// are refused before anything is written; links and FIFOs planted in the
// place of an output or the lock file are never followed or waited on; a
// result is replaced only by a complete one; a killed run's temporaries
// are removed by the next run; a write that fails gives its cause and
// status 4.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "results/netcdf_file.h"
#include "tests/process.h"

namespace fs = std::filesystem;

namespace rivnet::test {
namespace {

const std::string PRECIOUS = "precious: not a file of any run\n";

fs::path estuary_folder(const std::string& tag) {
    const fs::path dir = fresh_dir(tag);
    fs::copy_file(std::string(RIVNET_SOURCE_DIR) + "/examples/estuary/ESTUARY.DAT", dir / "ESTUARY.DAT");
    return dir;
}

ChildRun rivnet_in(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), RIVNET_EXE);
    return run_child(args, dir);
}

std::vector<std::string> temporaries_in(const fs::path& dir) {
    static const std::regex tmp(R"(.*\.[A-Za-z0-9]{8}\.tmp)");
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (std::regex_match(e.path().filename().string(), tmp)) found.push_back(e.path().filename().string());
    return found;
}

// A case that names --netcdf, which a build without NetCDF refuses for
// that reason alone (scripts/test_bare.sh checks that refusal).
bool needs_missing_netcdf(const std::vector<std::string>& args) {
    return !netcdf_available() && std::find(args.begin(), args.end(), "--netcdf") != args.end();
}

TEST(RunFiles, APlantedLockFileIsNeitherWrittenThroughNorWaitedOn) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& work, const fs::path& outside)> plant;
    } cases[] = {
        {"a link to a file", [](const fs::path& w, const fs::path& o) { fs::create_symlink(o / "precious.txt", w / ".rivnet.lock"); }},
        {"a dangling link", [](const fs::path& w, const fs::path& o) { fs::create_symlink(o / "made.txt", w / ".rivnet.lock"); }},
        {"a FIFO", [](const fs::path& w, const fs::path&) { ASSERT_EQ(::mkfifo((w / ".rivnet.lock").c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = estuary_folder("lock");
        write_file(dir / "precious.txt", PRECIOUS);
        fs::create_directories(dir / "w1");
        c.plant(dir / "w1", dir);
        const ChildRun run = rivnet_in(dir, {"-q", "--work-dir", "w1", "ESTUARY.DAT"});
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_NE(run.err.find("the lock file w1/.rivnet.lock is a"), std::string::npos) << run.err;
        EXPECT_EQ(read_file(dir / "precious.txt"), PRECIOUS);
        EXPECT_FALSE(fs::exists(dir / "made.txt"));
        EXPECT_FALSE(fs::exists(dir / "ESTUARY.OUT"));
    }
}

// After a good run, a run whose options are wrong leaves every file of the
// folder as it was: the listing, the dump, the balance, the restart deck,
// the deck itself.
TEST(RunFiles, OptionsAndOutputPathsAreCheckedBeforeAnyFileIsOpened) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--netcdf", "ESTUARY.DAT"}, 64, "the --netcdf file ESTUARY.DAT is the same file as the input data set"},
        {{"--report", "ESTUARY.DAT"}, 64, "the --report page ESTUARY.DAT is the same file as the input data set"},
        {{"--netcdf", "ESTUARY.OUT"}, 64, "is the same file as the listing"},
        {{"--report", "ESTUARY.DMP"}, 64, "is the same file as the dump"},
        {{"--netcdf", "ESTUARY.BAL"}, 64, "is the same file as the balance file"},
        {{"--netcdf", "RESTART.OUT"}, 64, "is the same file as the restart deck"},
        {{"--netcdf", "./SUMRY2.OUT"}, 64, "is the same file as the summary file"},
        {{"--netcdf", "same.x", "--report", "same.x"}, 64, "the --report page same.x is the same file as the --netcdf file"},
        {{"--netcdf", "alias.nc", "--csv", "."}, 64, "is the same file as"},   // alias.nc is a link to ./heads.csv
        {{"--coordinates", "missing.csv", "--netcdf", "c.nc", "--csv", "c"}, 2, "missing.csv cannot be read (No such file or directory)"},
        {{"--coordinates", ".", "--netcdf", "c.nc"}, 2, "the coordinates file . is a folder"},
        {{"--coordinates", "/dev/zero", "--netcdf", "c.nc"}, 2, "/dev/zero is not a regular file"},
        {{"--coordinates", "bad.csv", "--netcdf", "c.nc"}, 2, "found \"\\x1B[2Jjunction;x;y\""},
        {{"--csv", "ESTUARY.BAL"}, 4, "the --csv folder ESTUARY.BAL is a file, not a folder"},
        {{"--netcdf", "nodir/x.nc"}, 4, "its folder nodir cannot be used (No such file or directory)"},
        {{"--netcdf", "ESTUARY.DAT/x.nc"}, 4, "cannot write the NetCDF file ESTUARY.DAT/x.nc"},
        {{"--report", "fifo.html"}, 4, "it is a FIFO, not a regular file"},
        {{"--netcdf", "adir"}, 4, "it is a folder, not a regular file"},
    };
    const fs::path dir = estuary_folder("paths");
    const ChildRun good = rivnet_in(dir, {"-q", "ESTUARY.DAT"});
    ASSERT_EQ(good.status, 0) << good.err;
    ASSERT_EQ(::mkfifo((dir / "fifo.html").c_str(), 0644), 0);
    fs::create_directories(dir / "adir");
    write_file(dir / "heads.csv", "time_h,cycle\n");
    fs::create_symlink("heads.csv", dir / "alias.nc");
    write_file(dir / "bad.csv", "\x1b[2Jjunction;x;y\n");
    const auto before = folder_files(dir);
    for (const Case& c : cases) {
        if (needs_missing_netcdf(c.args)) continue;
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("ESTUARY.DAT");
        const ChildRun run = rivnet_in(dir, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(folder_files(dir), before);
        EXPECT_FALSE(fs::exists(dir / "c")) << "the --csv folder of a refused run";
        struct stat st {};
        EXPECT_EQ(::lstat((dir / "fifo.html").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// A link planted where a result goes is replaced by the result; its
// target keeps its bytes.
TEST(RunFiles, ResultsReplaceAPlantedLinkAndNeverWriteThroughIt) {
    const fs::path dir = estuary_folder("links");
    write_file(dir / "precious.txt", PRECIOUS);
    fs::create_directories(dir / "c");
    fs::create_symlink("precious.txt", dir / "link.nc");
    fs::create_symlink("precious.txt", dir / "link.html");
    fs::create_symlink("../precious.txt", dir / "c" / "heads.csv");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--netcdf", "link.nc"}, {"--csv", "c"}, {"--report", "link.html"}}) {
        if (needs_missing_netcdf(args)) continue;
        SCOPED_TRACE(args[0]);
        std::vector<std::string> a = {"-q"};
        a.insert(a.end(), args.begin(), args.end());
        a.push_back("ESTUARY.DAT");
        const ChildRun run = rivnet_in(dir, a);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(dir / "precious.txt"), PRECIOUS);
    }
    for (const fs::path p : {dir / "link.nc", dir / "link.html", dir / "c" / "heads.csv"})
        if (p.filename() != "link.nc" || netcdf_available())
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
    if (netcdf_available()) EXPECT_EQ(read_file(dir / "link.nc").substr(1, 3), "HDF");
    EXPECT_TRUE(read_file(dir / "c" / "heads.csv").starts_with("time_h,cycle,J1,"));
    EXPECT_TRUE(temporaries_in(dir).empty());
    EXPECT_TRUE(temporaries_in(dir / "c").empty());
}

// A killed run leaves the earlier complete results where they were and its
// own records in temporaries of their own names; the next run removes them.
TEST(RunFiles, AKilledRunLeavesTheEarlierResultsAndTheNextRunRemovesItsTemporaries) {
    const fs::path dir = estuary_folder("killed");
    std::vector<std::string> outputs = {"--netcdf", "est.nc", "--csv", "c", "--record-every", "1"};
    const bool nc_too = netcdf_available();
    if (!nc_too) outputs.erase(outputs.begin(), outputs.begin() + 2);
    std::vector<std::string> a = {"-q"};
    a.insert(a.end(), outputs.begin(), outputs.end());
    a.push_back("ESTUARY.DAT");
    ASSERT_EQ(rivnet_in(dir, a).status, 0);
    const std::string nc = read_file(dir / "est.nc"), heads = read_file(dir / "c" / "heads.csv");

    write_file(dir / "LONG.DAT", long_estuary(99999));
    std::vector<std::string> b = outputs;
    b.insert(b.begin(), "-q");
    b.push_back("LONG.DAT");
    Child c = spawn(dir, b);
    // Killed once its CSV temporary holds records; held stopped while the
    // test looks, so that it is still running however fast it goes.
    ASSERT_TRUE(hold_when(c, [&] {
        for (const std::string& t : temporaries_in(dir / "c"))
            if (fs::file_size(dir / "c" / t) > 10000) return true;
        return false;
    }));
    ::kill(c.pid, SIGKILL);
    c.wait();
    EXPECT_EQ(read_file(dir / "est.nc"), nc);
    EXPECT_EQ(read_file(dir / "c" / "heads.csv"), heads);
    EXPECT_EQ(temporaries_in(dir).size(), nc_too ? 1u : 0u);
    EXPECT_EQ(temporaries_in(dir / "c").size(), 3u);
    for (const std::string& t : temporaries_in(dir)) EXPECT_TRUE(t.starts_with("est.nc.")) << t;

    ASSERT_EQ(rivnet_in(dir, a).status, 0);
    EXPECT_TRUE(temporaries_in(dir).empty());
    EXPECT_TRUE(temporaries_in(dir / "c").empty());
    EXPECT_EQ(read_file(dir / "c" / "heads.csv"), heads);
}

// A write that fails (here: past the file size limit, as on a full disk)
// ends the run with status 4 and the cause, leaves the earlier result and
// no temporary, and the program ends without a crash.
TEST(RunFiles, AFailedWriteGivesItsCauseAndKeepsTheEarlierResult) {
    struct Case {
        const char* option;
        const char* target;
        const char* says;
    } cases[] = {
        {"--netcdf", "est.nc", "rivnet: NetCDF file est.nc: "},
        {"--csv", "c", "rivnet: cannot write the CSV file c/"},
    };
    for (const Case& k : cases) {
        if (needs_missing_netcdf({k.option})) continue;
        SCOPED_TRACE(k.option);
        const fs::path dir = estuary_folder("full");
        write_file(dir / "LONG.DAT", long_estuary(20000));
        fs::create_directories(dir / "c");
        const fs::path earlier = std::string(k.option) == "--csv" ? dir / "c" / "heads.csv" : dir / k.target;
        write_file(earlier, PRECIOUS);
        // A limit large enough for the listing and the dump, too small for
        // a record of every cycle.
        const std::string cmd = std::string("trap '' XFSZ; ulimit -f 4000; exec ") + RIVNET_EXE +
                                " -q --record-every 1 " + k.option + " " + k.target + " LONG.DAT";
        const ChildRun run = run_child({"/bin/bash", "-c", cmd}, dir, std::chrono::seconds(120));
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_NE(run.err.find(k.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("(File too large)"), std::string::npos) << run.err;
        EXPECT_EQ(read_file(earlier), PRECIOUS);
        EXPECT_TRUE(temporaries_in(dir).empty());
        EXPECT_TRUE(temporaries_in(dir / "c").empty());
    }
}

}  // namespace
}  // namespace rivnet::test

namespace rivnet::test {
namespace {

// Options that contradict themselves or mean nothing alone are refused as a
// bad command line (status 64), before any file is made.
TEST(RunFiles, RepeatedAndMeaninglessOptionsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--netcdf", "a.nc", "--netcdf", "b.nc"}, "--netcdf is given more than once"},
        {{"--csv=a", "--csv", "b"}, "--csv is given more than once"},
        {{"--report", "a.html", "--report", "b.html"}, "--report is given more than once"},
        {{"--work-dir", "w1", "--work-dir=w2"}, "--work-dir is given more than once"},
        {{"--record-every", "5"}, "--record-every sets the records of --netcdf or --csv"},
        {{"--reference-date", "2020-06-01"}, "--reference-date dates the records of --netcdf or --csv"},
        {{"--report", "a.html", "--reference-date=2020-06-01"}, "--reference-date dates the records of --netcdf or --csv"},
        {{"--netcdf", "a.nc", "--crs", "EPSG:4326"}, "--crs names the reference system of the --coordinates file"},
        {{"--netcdf", "a.nc", "--record-every", " 5"}, "not \" 5\""},
        {{"--netcdf", "a.nc", "--record-every", "5 "}, "not \"5 \""},
        {{"--netcdf", "a.nc", "--record-every", "+5"}, "not \"+5\""},
    };
    for (const Case& c : cases) {
        if (needs_missing_netcdf(c.args)) continue;
        SCOPED_TRACE(c.says);
        const fs::path dir = estuary_folder("options");
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("ESTUARY.DAT");
        const ChildRun run = rivnet_in(dir, args);
        EXPECT_EQ(run.status, 64) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(folder_files(dir).size(), 1u) << "only the deck";
    }
}

}  // namespace
}  // namespace rivnet::test
