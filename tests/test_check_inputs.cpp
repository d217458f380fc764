// `rivnet check` on what a user may hand it besides a deck file: a device, a
// pipe, a FIFO without a writer; and what a check leaves behind (nothing).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "check/check.h"
#include "tests/harness.h"
#include "tests/process.h"
#include "tests/test_check_support.h"
#include "tests/test_network_support.h"

namespace rivnet::test {
namespace {

const std::string ESTUARY = std::string(RIVNET_SOURCE_DIR) + "/examples/estuary/ESTUARY.DAT";

// Input that is not a regular file is read once, bounded and timed, as the
// run reads a stream: it ends, refused or checked, within a bounded memory.
TEST(CheckInputs, NotARegularFile) {
    const auto dir = fresh_dir("check-inputs");
    const std::string exe = RIVNET_EXE;

    // A device without an end: refused once 64 MiB have come. (Under
    // AddressSanitizer, which reserves terabytes of address space, without
    // the address-space limit; the peak is checked all the same.)
#if defined(__SANITIZE_ADDRESS__)
    const long limit_mb = 0;
#else
    const long limit_mb = 2048;
#endif
    const ChildRun zero = run_child({exe, "check", "/dev/zero"}, dir, std::chrono::seconds(60), limit_mb);
    EXPECT_FALSE(zero.timed_out);
    EXPECT_EQ(zero.status, 2) << zero.err;
    EXPECT_NE(zero.out.find("/dev/zero holds more than 64 MiB, too much for a deck"), std::string::npos) << zero.out;
    EXPECT_LT(zero.peak_kb, 400L * 1024) << "the check read more of /dev/zero than a deck may hold";

    // A pipe on standard input is read once: the check of the piped deck is
    // the check of the file.
    const ChildRun file = run_child({exe, "check", ESTUARY}, dir);
    ASSERT_EQ(file.status, 0) << file.out;
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);   // the child holds no write end
    Child piped = spawn(dir, {"check", "/dev/stdin"}, "piped", "", p[0]);
    ::close(p[0]);
    const std::string text = read_file(ESTUARY);
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = ::write(p[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(p[1]);
    });
    piped.wait(std::chrono::seconds(60));
    writer.join();
    EXPECT_FALSE(piped.timed_out) << "the check of a pipe did not end";
    EXPECT_EQ(piped.status, 0) << piped.out() << piped.err();
    std::string want = file.out;
    for (std::size_t at; (at = want.find(ESTUARY)) != std::string::npos;) want.replace(at, ESTUARY.size(), "/dev/stdin");
    EXPECT_EQ(piped.out(), want);

    // A FIFO that no writer opens: refused after the wait, in the run's words.
    const auto fifo = dir / "DECK.FIFO";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    check::CheckOptions opt;
    opt.deck = fifo.string();
    opt.stream_wait = 1;
    const check::Report rep = check::check_deck(opt);
    ASSERT_EQ(rep.refusals(), 1);
    EXPECT_EQ(check::finding_text(rep.findings.front()),
              "rivnet: the input data set " + fifo.string() +
                  " sent nothing for 1 s; it was read up to byte 0 and is refused");
}

// A restart input that is a FIFO or a pipe is read once, bounded and timed,
// by the check's reader and the run's alike: checked as its file is, or
// refused after the wait when no writer comes.
TEST(CheckInputs, RestartInputThatIsAStream) {
    const auto dir = fresh_dir("check-restart-stream");
    const std::string exe = RIVNET_EXE;
    const std::string examples = std::string(RIVNET_SOURCE_DIR) + "/examples/restart/";
    write_file(dir / "RUN1.DAT", read_file(examples + "RUN1.DAT"));
    write_file(dir / "RUN2.DAT", read_file(examples + "RUN2.DAT"));
    ASSERT_EQ(run_child({exe, "-q", "RUN1.DAT"}, dir).status, 0);
    const std::string deck = read_file(dir / "RESTART.OUT");
    write_file(dir / "R1.RST", deck);
    const ChildRun file = run_child({exe, "check", "--restart-from", "R1.RST", "RUN2.DAT"}, dir);
    ASSERT_EQ(file.status, 0) << file.out;

    const auto fifo = dir / "R1.FIFO";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Child fed = spawn(dir, {"check", "--restart-from", "R1.FIFO", "RUN2.DAT"}, "fed");
    std::thread writer([&] {
        std::ofstream f(fifo, std::ios::binary);   // waits for the check to open it
        f << deck;
    });
    fed.wait(std::chrono::seconds(60));
    if (fed.timed_out) {
        std::ofstream unblock(fifo, std::ios::binary);   // lets a writer still waiting go
    }
    writer.join();
    EXPECT_FALSE(fed.timed_out) << "the check of a restart input from a FIFO did not end";
    EXPECT_EQ(fed.status, 0) << fed.out() << fed.err();
    EXPECT_EQ(fed.out(), file.out);

    // No writer: refused after the wait, and the run's reader is not sent to
    // wait for it again.
    check::CheckOptions opt;
    opt.deck = (dir / "RUN2.DAT").string();
    opt.restart_from = fifo.string();
    opt.stream_wait = 1;
    auto done = std::make_shared<std::promise<check::Report>>();
    std::future<check::Report> result = done->get_future();
    std::thread([done, opt] { done->set_value(check::check_deck(opt)); }).detach();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the check waits for a restart input that no writer opens";
    const check::Report rep = result.get();
    ASSERT_GE(rep.refusals(), 1);
    bool said = false;
    for (const auto& f : rep.findings)
        said = said || check::finding_text(f).find("rivnet: the restart input " + fifo.string() +
                                                   " sent nothing for 1 s") != std::string::npos;
    EXPECT_TRUE(said) << check::finding_text(rep.findings.front());
}

// The check makes no file or folder of its own anywhere (the run's reader
// that confirms its first refusal lists to the null device), so a check that
// is killed leaves nothing in the temporary folder. Seen by inotify: every
// entry made in TMPDIR while the check runs.
TEST(CheckInputs, MakesNothingInTheTemporaryFolder) {
    const auto dir = fresh_dir("check-tmp");
    const auto tmp = dir / "tmp";
    std::filesystem::create_directories(tmp);
    const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(::inotify_add_watch(in, tmp.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    const std::string line = "TMPDIR=" + tmp.string() + " " + RIVNET_EXE + " check " + ESTUARY + " >" +
                             (dir / "out.txt").string() + " 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << read_file(dir / "out.txt");
    char buf[4096];
    const ssize_t n = ::read(in, buf, sizeof buf);
    ::close(in);
    EXPECT_LE(n, 0) << "the check made an entry in TMPDIR: "
                    << (n > 0 ? std::string(reinterpret_cast<inotify_event*>(buf)->name) : "");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// The words of the check's findings: no "nan" for a head the run cannot
// form, "junction N has", and a warning for a network into which nothing
// flows because every flow is typed as a withdrawal.
TEST(CheckWords, FindingsSayWhatTheyMean) {
    const std::vector<std::string> tide = {"SEAWARD", "    1", "    1", Card().f(10, 12.42, 2), Card().f(10, 1, 2),
                                           "WIND", "    0"};
    struct Case {
        const char* what;
        std::function<void(net::Deck&)> edit;
        const char* code;        // the finding looked at
        const char* has;         // in its text ("" = no such finding)
    };
    const std::vector<Case> cases = {
        {"a junction no channel enters, under the all-zero head rule",
         [](net::Deck& d) {
             d.ctl = net::control(4, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0);
             d.junctions = {net::junction(1, 0, 10000, -2, {1}), net::junction(2, 0, 10000, -2, {1, 2}),
                            net::junction(3, 0, 10000, -2, {2}), net::junction(4, 0, 10000, -2, {})};
         },
         "heads-replaced", "4: none (no channel with a plan area enters it)"},
        {"two junctions that nothing drives",
         [](net::Deck& d) {
             d.ctl = net::control(4, 2, 12, 300, 0, 1, 0, 0, 1, 1, 0);
             d.junctions = {net::junction(1, 1, 10000, 0, {1}), net::junction(2, 1, 10000, 0, {1}),
                            net::junction(3, 1, 10000, 0, {2}), net::junction(4, 1, 10000, 0, {2})};
             d.channels = {net::channel(1, 1000, 40, 2.5, 45, 0.025, 0, 1, 2),
                           net::channel(2, 1000, 40, 2.5, 90, 0.025, 0, 3, 4)};
         },
         "not-driven", "junctions 3-4 have no path"},
        {"one junction that nothing drives",
         [](net::Deck& d) {
             d.ctl = net::control(4, 3, 12, 300, 0, 1, 0, 0, 1, 1, 0);
             d.junctions = {net::junction(1, 1, 10000, 0, {1}), net::junction(2, 1, 10000, 0, {1, 2}),
                            net::junction(3, 1, 10000, 0, {2}), net::junction(4, 1, 10000, 0, {3})};
             d.channels = {net::channel(1, 1000, 40, 2.5, 45, 0.025, 0, 1, 2),
                           net::channel(2, 1000, 40, 2.5, 90, 0.025, 0, 2, 3),
                           net::channel(3, 1000, 40, 2.5, 90, 0.025, 0, 4, 4)};
         },
         "not-driven", "junction 4 has no path"},
        {"every flow a withdrawal",
         [](net::Deck& d) {
             d.constant = {Card().i(5, 2), Card().i(10, 3).f(10, 150, 1), Card().i(10, 2).f(10, 5, 1)};
         },
         "no-inflow", "every flow given is a withdrawal"},
        {"an inflow among withdrawals",
         [](net::Deck& d) { d.constant = {Card().i(5, 2), Card().i(10, 3).f(10, -150, 1), Card().i(10, 2).f(10, 5, 1)}; },
         "no-inflow", ""},
        {"no flow at all (a tidal network)", [](net::Deck&) {}, "no-inflow", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::Deck d;
        c.edit(d);
        auto lines = d.lines();
        lines.insert(lines.end(), tide.begin(), tide.end());
        const DeckRun run = run_deck(lines);
        const check::Report rep = check_of(run);
        std::string texts, all;
        for (const auto& f : rep.findings) {
            all += check::finding_text(f) + "\n";
            if (f.code == c.code) texts += check::finding_text(f) + "\n";
        }
        if (*c.has) EXPECT_NE(texts.find(c.has), std::string::npos) << all;
        else EXPECT_EQ(texts, "") << all;
        EXPECT_EQ(all.find("nan"), std::string::npos) << all;
        EXPECT_EQ(all.find(" 1 have"), std::string::npos) << all;
    }
}

// The estuary with DELT changed in its program-control card (columns 16-20).
std::string estuary_with_delt(const std::filesystem::path& dir, const std::string& delt) {
    auto lines = records(read_file(ESTUARY));
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string l = lines[i];
        if (i == 3) l.replace(15, 5, std::string(5 - delt.size(), ' ') + delt);
        text += l + "\r\n";
    }
    const auto path = dir / ("E" + delt.substr(0, delt.size() - 1) + ".DAT");
    write_file(path, text);
    return path.string();
}

std::string after(const std::string& text, const std::string& mark) {
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) return "";
    const std::size_t from = at + mark.size();
    return text.substr(from, text.find(' ', from) - from);
}

// The check and a velocity-limit stop give one stability estimate, from the
// state the run starts from (the last cycle's state is the oscillation's
// own); the check's status says whether the run is likely to stop there,
// so that `rivnet check DECK && rivnet DECK` runs only a deck that can end.
TEST(CheckStability, OneEstimateAndTheStatusThatPredictsTheStop) {
    const auto dir = fresh_dir("check-stability");
    const std::string exe = RIVNET_EXE;
    struct Case {
        const char* delt;
        int check;   // the check's status
        int run;     // the run's
    };
    for (const Case c : {Case{"90.", 0, 0}, Case{"600.", 1, 3}, Case{"280.", 0, 3}}) {
        SCOPED_TRACE(c.delt);
        const std::string deck = estuary_with_delt(dir, c.delt);
        const ChildRun check = run_child({exe, "check", deck}, dir);
        EXPECT_EQ(check.status, c.check) << check.out;
        EXPECT_EQ(check.out.find("likely to stop at the velocity limit") != std::string::npos, c.check == 1)
            << check.out;
        const std::string checked = after(check.out, "at or below 1 with DELT up to ");
        ASSERT_FALSE(checked.empty()) << check.out;
        const ChildRun run = run_child({exe, "-q", deck}, dir, std::chrono::seconds(120));
        EXPECT_EQ(run.status, c.run) << run.err;
        if (c.run != 3) continue;
        EXPECT_EQ(after(run.err, "largest stable DELT estimate: "), checked) << run.err;
        EXPECT_EQ(run.err.find("depth -"), std::string::npos) << "a negative depth under a root: " << run.err;
        // A depth below 0 is said in words.
        if (run.err.find("a depth of -") != std::string::npos)
            EXPECT_NE(run.err.find("the water surface below the channel's bottom"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(std::string(c.check == 1 ? ", above 1: the explicit step grows an oscillation"
                                                        : "and no channel's above 1: the step was stable at the start")),
                  std::string::npos)
            << run.err;
    }
    // A refused deck is 2, whatever its Courant numbers.
    write_file(dir / "BAD.DAT", "T1\r\nT2\r\nH\r\n    3    2   12   0.\r\n");
    EXPECT_EQ(run_child({exe, "check", (dir / "BAD.DAT").string()}, dir).status, 2);
}

}  // namespace
}  // namespace rivnet::test
