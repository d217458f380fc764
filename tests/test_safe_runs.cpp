// Runs that are safe to interrupt and to run side by side, met as a user
// meets them: the built program in a child process, signalled or killed in
// the middle of a long run, started twice in one folder, started eight
// times at once, fed from a FIFO, a pipe or /dev/zero.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/work_lock.h"
#include "tests/process.h"

namespace fs = std::filesystem;

namespace rivnet::test {
namespace {

std::string example_text(const std::string& rel) {
    return read_file(std::string(RIVNET_SOURCE_DIR) + "/examples/" + rel);
}

// Fewer cycles under the sanitizers, whose build runs many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int LONG_CYCLES = 12000;
#else
constexpr int LONG_CYCLES = 99999;
#endif
constexpr int PRINT_EVERY = 180;
constexpr int NJ = 40;

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The long run made once, alone and to its end: the reference.
struct Reference {
    std::string listing, dump;
    std::vector<std::size_t> page_starts;   // offsets in the listing where a printout begins
    std::size_t dump_header_lines = 0;
};

const Reference& reference() {
    static const Reference ref = [] {
        Reference r;
        const fs::path dir = fresh_dir("ref");
        write_file(dir / "LONG.DAT", long_estuary(LONG_CYCLES));
        Child c = spawn(dir, {"-q", "LONG.DAT"});
        EXPECT_EQ(c.wait(), 0) << c.err();
        r.listing = read_file(dir / "LONG.OUT");
        r.dump = read_file(dir / "LONG.DMP");
        const std::string page = "\r\n1\r\n     *****";
        for (std::size_t p = r.listing.find(page); p != std::string::npos; p = r.listing.find(page, p + 1))
            r.page_starts.push_back(p + 2);
        const std::size_t pages = static_cast<std::size_t>(count_of(r.listing, "HYDRAULIC CONDITIONS AT CYCLE"));
        EXPECT_EQ(pages, static_cast<std::size_t>(LONG_CYCLES / PRINT_EVERY));
        r.dump_header_lines = records(r.dump).size() - pages * 4 * NJ;
        return r;
    }();
    return ref;
}

// The listing and the dump on disk end where a printout ended: the listing
// as the reference up to the start of a later printout, the dump after a
// whole number of records. Returns the printouts in the dump.
int expect_whole_printouts(const std::string& listing, const std::string& dump) {
    const Reference& ref = reference();
    EXPECT_EQ(ref.listing.compare(0, listing.size(), listing), 0) << "the listing is not the lone run's";
    EXPECT_EQ(ref.dump.compare(0, dump.size(), dump), 0) << "the dump is not the lone run's";
    EXPECT_TRUE(dump.empty() || dump.ends_with("\r\n"));
    const std::size_t body = records(dump).size() - ref.dump_header_lines;
    EXPECT_EQ(body % (4 * NJ), 0u) << "the dump ends inside a record";
    return static_cast<int>(body / (4 * NJ));
}

// Starts the long run in a fresh folder holding an earlier RESTART.OUT and
// returns it held stopped (SIGSTOP) once its listing holds `pages`
// printouts. The listing is read only while the run is stopped, so a test
// held off by a busy machine does not let the run go on to its end; a run
// that ended all the same (it may have finished between two looks) is
// started again, in a fresh folder.
Child start_long_run(const std::string& name, int pages, fs::path& dir) {
    for (int attempt = 1;; ++attempt) {
        dir = fresh_dir(name);
        write_file(dir / "LONG.DAT", long_estuary(LONG_CYCLES));
        write_file(dir / "RESTART.OUT", "PREVIOUS DECK\r\n");
        Child c = spawn(dir, {"-q", "LONG.DAT"});
        const fs::path listing = dir / "LONG.OUT";
        auto size_of = [&listing] {
            std::error_code ec;
            const auto n = fs::file_size(listing, ec);
            return ec ? std::uintmax_t{0} : n;
        };
        bool ended = false;
        while (!ended) {
            ::kill(c.pid, SIGSTOP);
            int st = 0;
            if (::waitpid(c.pid, &st, WUNTRACED) != c.pid || !WIFSTOPPED(st)) break;   // it ended first
            if (count_of(read_file(listing), "HYDRAULIC CONDITIONS AT CYCLE") >= pages) return c;
            // Let it go on until its listing has grown (a printout is one
            // write), so that every look finds it further on, however busy
            // the machine.
            const std::uintmax_t seen = size_of();
            ::kill(c.pid, SIGCONT);
            while (size_of() == seen) {
                if (::waitpid(c.pid, &st, WNOHANG) == c.pid) {
                    ended = true;
                    break;
                }
                std::this_thread::yield();
            }
        }
        EXPECT_LT(attempt, 20) << "the run ended before " << pages << " printouts could be seen, 20 times";
        if (attempt >= 20) return c;
    }
}

// Sends `signal` to a run held stopped, then lets it go on to take it.
void signal_stopped_run(const Child& c, int signal) {
    ::kill(c.pid, signal);
    ::kill(c.pid, SIGCONT);
}

TEST(SafeRunsInterrupt, SignalStopsAtTheEndOfACycleWithEveryFileWhole) {
    const Reference& ref = reference();
    const int pages = static_cast<int>(ref.page_starts.size());
    std::mt19937 pick(std::random_device{}());
    struct Case {
        int signal, status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        const int after = std::uniform_int_distribution<int>(1, pages / 2)(pick);
        SCOPED_TRACE("signal " + std::to_string(c.signal) + " after printout " + std::to_string(after));
        fs::path dir;
        Child run = start_long_run("interrupt", after, dir);
        signal_stopped_run(run, c.signal);
        EXPECT_EQ(run.wait(), c.status) << run.err();
        EXPECT_FALSE(run.signalled);

        const std::string listing = read_file(dir / "LONG.OUT");
        const std::regex line("1\r\n\r\n\r\n {10}RUN INTERRUPTED BY SIGNAL " + std::to_string(c.signal) +
                              " AFTER CYCLE +([0-9]+) \\.  EXECUTION TERMINATED\\.\r\n$");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(listing, m, line)) << listing.substr(listing.size() - std::min<std::size_t>(400, listing.size()));
        const int cycle = std::stoi(m[1]);
        EXPECT_GE(cycle, after * PRINT_EVERY);
        EXPECT_LT(cycle, LONG_CYCLES);
        // Every printout up to the interrupted cycle, and nothing after it.
        const std::string before = listing.substr(0, static_cast<std::size_t>(m.position(0)));
        EXPECT_EQ(count_of(before, "HYDRAULIC CONDITIONS AT CYCLE"), cycle / PRINT_EVERY);
        EXPECT_EQ(expect_whole_printouts(before, read_file(dir / "LONG.DMP")), cycle / PRINT_EVERY);
        EXPECT_NE(run.err().find("RUN INTERRUPTED BY SIGNAL " + std::to_string(c.signal) + " AFTER CYCLE"),
                  std::string::npos)
            << run.err();
        // No deck for an unfinished run; nothing left behind.
        EXPECT_EQ(read_file(dir / "RESTART.OUT"), "PREVIOUS DECK\r\n");
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_FALSE(e.path().filename().string().starts_with("RESTART.OUT.")) << e.path();   // no temporary left
        EXPECT_FALSE(fs::exists(dir / ".rivnet.lock"));
    }
}

TEST(SafeRunsInterrupt, KilledRunKeepsEveryPrintoutBeforeItsLast) {
    const Reference& ref = reference();
    const int pages = static_cast<int>(ref.page_starts.size());
    std::mt19937 pick(std::random_device{}());
    const int after = std::uniform_int_distribution<int>(3, pages / 2)(pick);
    SCOPED_TRACE("killed after printout " + std::to_string(after));
    fs::path dir;
    Child run = start_long_run("killed", after, dir);
    signal_stopped_run(run, SIGKILL);
    run.wait();
    EXPECT_TRUE(run.signalled);
    const std::string listing = read_file(dir / "LONG.OUT");
    // The listing ends where a printout ended: at the start of the next one.
    bool at_page = false;
    for (std::size_t p : ref.page_starts) at_page = at_page || p == listing.size();
    EXPECT_TRUE(at_page) << "the killed run's listing ends at byte " << listing.size() << ", inside a printout";
    const int in_listing = count_of(listing, "HYDRAULIC CONDITIONS AT CYCLE");
    EXPECT_GE(in_listing, after);
    const int in_dump = expect_whole_printouts(listing, read_file(dir / "LONG.DMP"));
    EXPECT_GE(in_dump, in_listing - 1);   // the kill may fall between the two files of one printout
    EXPECT_LE(in_dump, in_listing);
    EXPECT_EQ(read_file(dir / "RESTART.OUT"), "PREVIOUS DECK\r\n");
}

TEST(SafeRunsInterrupt, SignalDuringTheDialogueEndsTheWait) {
    const fs::path dir = fresh_dir("dialogue-int");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);   // a keyboard that types nothing
    Child run = spawn(dir, {"-q"}, "rivnet", "", fds[0]);
    ::close(fds[0]);
    ASSERT_TRUE(wait_until([&] { return run.out().find("Enter The Name") != std::string::npos; }));
    ::kill(run.pid, SIGINT);
    EXPECT_EQ(run.wait(std::chrono::seconds(20)), 130) << run.err();
    ::close(fds[1]);
    EXPECT_NE(run.err().find("interrupted by signal 2 before the first cycle"), std::string::npos) << run.err();
}

// ---- One folder, one run ---------------------------------------------------

TEST(SafeRunsFolder, LockIsHeldByOneAndNamesItsHolder) {
    const fs::path dir = fresh_dir("lock") / "made";   // missing: acquire creates it
    WorkLock first;
    ASSERT_TRUE(first.acquire(dir.string(), "A.DAT")) << first.refusal();
    EXPECT_EQ(read_file(dir / ".rivnet.lock"), "pid " + std::to_string(::getpid()) + "\ndeck A.DAT\n");

    WorkLock second;
    EXPECT_FALSE(second.acquire(dir.string(), "B.DAT"));
    EXPECT_TRUE(second.busy());
    EXPECT_EQ(second.refusal(), "rivnet: the working folder " + dir.string() + " is in use by another run (process " +
                                    std::to_string(::getpid()) + ", deck A.DAT; lock file " + dir.string() +
                                    "/.rivnet.lock); give this run a folder of its own with --work-dir");
    // A whole run in the held folder: refused before any file.
    const DeckRun d = run_deck(records(example_text("estuary/ESTUARY.DAT")), dir);
    EXPECT_EQ(d.status, 75);
    EXPECT_NE(d.err.find("in use by another run"), std::string::npos) << d.err;
    EXPECT_FALSE(fs::exists(dir / "DECK.OUT"));
    EXPECT_FALSE(fs::exists(dir / "SCRATCH.TMP"));

    first.release();
    EXPECT_FALSE(fs::exists(dir / ".rivnet.lock"));
    EXPECT_TRUE(second.acquire(dir.string(), "B.DAT")) << second.refusal();
    second.release();

    // A folder that cannot be made is no busy folder.
    write_file(dir / "plain", "");
    WorkLock third;
    EXPECT_FALSE(third.acquire((dir / "plain" / "sub").string(), "C.DAT"));
    EXPECT_FALSE(third.busy());
    EXPECT_NE(third.refusal().find("cannot be created"), std::string::npos) << third.refusal();
}

TEST(SafeRunsFolder, SecondRunInTheFolderIsRefusedAndTouchesNothing) {
    fs::path dir;
    Child first = start_long_run("busy", 2, dir);   // held stopped: it holds the folder throughout
    ASSERT_TRUE(fs::exists(dir / ".rivnet.lock"));
    write_file(dir / "OTHER.DAT", example_text("estuary/ESTUARY.DAT"));
    Child second = spawn(dir, {"-q", "OTHER.DAT"}, "second");
    EXPECT_EQ(second.wait(std::chrono::seconds(20)), 75);
    const std::string why = second.err();
    EXPECT_NE(why.find(".rivnet.lock"), std::string::npos) << why;
    EXPECT_NE(why.find("process " + std::to_string(first.pid)), std::string::npos) << why;
    EXPECT_NE(why.find("LONG.DAT"), std::string::npos) << why;
    EXPECT_EQ(std::count(why.begin(), why.end(), '\n'), 1) << why;
    EXPECT_FALSE(fs::exists(dir / "OTHER.OUT"));
    EXPECT_FALSE(fs::exists(dir / "OTHER.DMP"));
    signal_stopped_run(first, SIGINT);
    EXPECT_EQ(first.wait(), 130);
}

TEST(SafeRunsFolder, TwoRunsStartedTogetherOneRunsAsAloneTheOtherRefuses) {
    const std::string deck = example_text("estuary/ESTUARY.DAT");
    const fs::path alone = fresh_dir("alone");
    write_file(alone / "ESTUARY.DAT", deck);
    Child a = spawn(alone, {"-q", "ESTUARY.DAT"});
    ASSERT_EQ(a.wait(), 0) << a.err();
    fs::remove(alone / "rivnet.out.txt");
    fs::remove(alone / "rivnet.err.txt");
    const auto lone_files = folder_files(alone);

    const fs::path dir = fresh_dir("together");
    write_file(dir / "ESTUARY.DAT", deck);
    Child one = spawn(dir, {"-q", "ESTUARY.DAT"}, "one");
    Child two = spawn(dir, {"-q", "ESTUARY.DAT"}, "two");
    const std::multiset<int> statuses{one.wait(), two.wait()};
    // The second may also start after the first has ended; then both run.
    if (statuses != std::multiset<int>{0, 0}) {
        EXPECT_EQ(statuses, (std::multiset<int>{0, 75})) << one.err() << two.err();
    }
    auto files = folder_files(dir);
    for (const char* t : {"one.out.txt", "one.err.txt", "two.out.txt", "two.err.txt"}) files.erase(t);
    EXPECT_EQ(files, lone_files);
}

TEST(SafeRunsFolder, EightRunsAtOnceEachInItsOwnWorkDirMatchTheirLoneRuns) {
    const std::vector<std::string> decks = {"estuary/ESTUARY.DAT", "tide-table/TIDETAB.DAT",
                                            "fitted-tide/FITTED.DAT", "restart/RUN1.DAT",
                                            "restart/WHOLE.DAT", "estuary/ESTUARY.DAT",
                                            "tide-table/TIDETAB.DAT", "fitted-tide/FITTED.DAT"};
    const fs::path base = fresh_dir("eight");
    fs::create_directories(base / "decks");
    for (const auto& d : decks) write_file(base / "decks" / fs::path(d).filename(), example_text(d));
    auto args = [&](const std::string& deck, const std::string& work) {
        return std::vector<std::string>{"-q", "--work-dir", work, "--out-dir=" + work,
                                        "decks/" + fs::path(deck).filename().string()};
    };
    // Alone, one after the other.
    std::vector<std::map<std::string, std::string>> lone;
    for (std::size_t i = 0; i < decks.size(); ++i) {
        Child c = spawn(base, args(decks[i], "alone" + std::to_string(i)), "alone" + std::to_string(i));
        ASSERT_EQ(c.wait(), 0) << c.err();
        lone.push_back(folder_files(base / ("alone" + std::to_string(i))));
        EXPECT_FALSE(lone.back().empty());
        EXPECT_EQ(lone.back().count(".rivnet.lock"), 0u);
    }
    // All at once.
    std::vector<Child> runs;
    for (std::size_t i = 0; i < decks.size(); ++i)
        runs.push_back(spawn(base, args(decks[i], "w" + std::to_string(i)), "w" + std::to_string(i)));
    for (std::size_t i = 0; i < decks.size(); ++i) {
        SCOPED_TRACE(decks[i]);
        EXPECT_EQ(runs[i].wait(), 0) << runs[i].err();
        EXPECT_EQ(folder_files(base / ("w" + std::to_string(i))), lone[i]);
    }
}

// ---- Decks that are not regular files, keyboards that are not people ------

TEST(SafeRunsInput, DeckFromAFifoOrAPipeRunsAsFromItsFile) {
    const std::string deck = example_text("tide-table/TIDETAB.DAT");
    const fs::path alone = fresh_dir("fifo-alone");
    write_file(alone / "TIDETAB.DAT", deck);
    Child a = spawn(alone, {"-q", "TIDETAB.DAT"});
    ASSERT_EQ(a.wait(), 0) << a.err();

    // A FIFO: the writer comes after the program has started.
    const fs::path dir = fresh_dir("fifo");
    ASSERT_EQ(::mkfifo((dir / "TIDETAB.DAT").c_str(), 0600), 0);
    Child run = spawn(dir, {"-q", "TIDETAB.DAT"});
    std::thread writer([&] {
        // A writer that cannot open without blocking finds no reader yet:
        // it opens once the program has opened the FIFO.
        int fd = -1;
        wait_until([&] { return (fd = ::open((dir / "TIDETAB.DAT").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, 0);
        for (std::size_t done = 0; done < deck.size();) {
            const ssize_t n = ::write(fd, deck.data() + done, deck.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    EXPECT_EQ(run.wait(std::chrono::seconds(30)), 0) << run.err();
    writer.join();
    for (const char* f : {"TIDETAB.OUT", "TIDETAB.DMP", "RESTART.OUT", "SUMRY2.OUT"})
        EXPECT_EQ(read_file(dir / f), read_file(alone / f)) << f;

    // A pipe on standard input: the listing and the dump go to the working folder.
    const fs::path piped = fresh_dir("pipe");
    const std::string cmd = "cd '" + piped.string() + "' && cat '" + (alone / "TIDETAB.DAT").string() + "' | '" +
                            RIVNET_EXE + "' -q /dev/stdin 2>err.txt";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << read_file(piped / "err.txt");
    EXPECT_EQ(read_file(piped / "stdin.OUT"), read_file(alone / "TIDETAB.OUT"));
    EXPECT_EQ(read_file(piped / "RESTART.OUT"), read_file(alone / "RESTART.OUT"));

    // Standard input redirected from the file: /dev/stdin is then a regular
    // file, still read as a stream, its listing in the working folder.
    const fs::path redirected = fresh_dir("redirect");
    Child r = spawn(redirected, {"-q", "/dev/stdin"}, "rivnet", (alone / "TIDETAB.DAT").string());
    EXPECT_EQ(r.wait(std::chrono::seconds(30)), 0) << r.err();
    EXPECT_EQ(read_file(redirected / "stdin.OUT"), read_file(alone / "TIDETAB.OUT"));
}

TEST(SafeRunsInput, KeyboardsThatNoOneTypesOnEndTheDialogue) {
    const fs::path dir = fresh_dir("keyboards");
    write_file(dir / "A.DAT", "");
    std::string missing;
    for (int i = 0; i < 150; ++i) missing += "NOFILE.DAT\n\n";
    std::string then_good;
    for (int i = 0; i < 99; ++i) then_good += "NOFILE.DAT\n\n";
    then_good += "A.DAT\n";
    write_file(dir / "missing.txt", missing);
    write_file(dir / "then_good.txt", then_good);
    write_file(dir / "long.txt", std::string(70000, 'A'));
    write_file(dir / "control.txt", "A\x01.DAT\n");
    struct Case {
        const char* what;
        std::string keyboard;
        int status;
        std::string err_has;
    };
    const std::vector<Case> cases = {
        {"a stream of NUL bytes", "/dev/zero", 2, "control byte 0 (NUL)"},
        {"a control byte in the name", (dir / "control.txt").string(), 2, "character 2 of the typed name"},
        {"a line that never ends", (dir / "long.txt").string(), 2, "longer than 65536"},
        {"missing names without end", (dir / "missing.txt").string(), 2, "100 input data set names in a row"},
        // 99 missing names, then one that opens: the (empty) deck is read.
        {"missing names, then a good one", (dir / "then_good.txt").string(), 2, "A.DAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Child run = spawn(dir, {"-q"}, "kb", c.keyboard);
        EXPECT_EQ(run.wait(std::chrono::seconds(30)), c.status) << run.err();
        const std::string err = run.err();
        EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_TRUE(fs::exists(dir / "A.OUT"));   // only the last case got as far as the listing
}

}  // namespace
}  // namespace rivnet::test
