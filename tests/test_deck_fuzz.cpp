// Seeded mutations of the example decks and of a restart input, each run
// in-process through run_deck: no run may crash, hang, or stop without a
// message. The runs happen in a child process that reports each case
// before it starts, so a crash or a hang names its case.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_network_support.h"

namespace rivnet::test {
namespace {

namespace fs = std::filesystem;

const std::string SRC = RIVNET_SOURCE_DIR;

struct Seed {
    const char* deck;      // example deck
    const char* restart;   // restart input ("" for none)
};

const Seed kSeeds[] = {
    {"/examples/estuary/ESTUARY.DAT", ""},
    {"/examples/fitted-tide/FITTED.DAT", ""},
    {"/examples/tide-table/TIDETAB.DAT", ""},
    {"/examples/restart/RUN1.DAT", ""},
    {"/examples/restart/RUN2.DAT", "/tests/golden/RUN1.RST"},
};

constexpr int CASES = 300;
constexpr long MAX_CYCLES = 20000;   // longer runs are skipped: they are work, not faults

// Edits of the bytes, mostly in place so that the columns stay where they
// were and the runs get past the cards into the set-up and the cycles: a
// byte replaced, a field overwritten with digits, and more rarely a span
// deleted, a line repeated or dropped, digits inserted, the text cut short.
std::string mutate(std::string text, std::mt19937& rng) {
    static const std::string bytes = std::string("0123456789 .-+E*") + '\0' + "\x1b\xff\t\r\n";
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto line_of = [&](std::size_t at, std::size_t& b, std::size_t& len) {
        b = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        const std::size_t end = text.find('\n', at);
        len = end == std::string::npos ? std::string::npos : end + 1 - b;
    };
    const int edits = 1 + (pick(4) == 0 ? static_cast<int>(pick(3)) : 0);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = pick(text.size());
        std::size_t b = 0, len = 0;
        switch (pick(12)) {
        case 0: case 1: case 2: case 3: case 4:
            if (text[at] != '\n' && text[at] != '\r') text[at] = bytes[pick(bytes.size())];
            break;
        case 5: case 6: case 7:
            for (std::size_t k = at, n = 1 + pick(10); k < text.size() && n > 0 && text[k] != '\r'; ++k, --n)
                text[k] = static_cast<char>('0' + pick(10));
            break;
        case 8: text.erase(at, 1 + pick(40)); break;
        case 9: line_of(at, b, len); text.insert(b, text.substr(b, len)); break;
        case 10: line_of(at, b, len); text.erase(b, len); break;
        default:
            if (pick(2)) text.insert(at, std::string(1 + pick(12), static_cast<char>('0' + pick(10))));
            else text.resize(at);
            break;
        }
    }
    return text;
}

struct Case {
    std::string deck, restart;
};

Case make_case(int i) {
    std::mt19937 rng(20261225u + static_cast<unsigned>(i));
    const Seed& seed = kSeeds[static_cast<std::size_t>(i) % std::size(kSeeds)];
    Case c{read_file(SRC + seed.deck), *seed.restart ? read_file(SRC + seed.restart) : std::string()};
    // Restart cases mutate the restart input, and one in three the deck too.
    if (!c.restart.empty()) {
        c.restart = mutate(c.restart, rng);
        if (i % 3 == 0) c.deck = mutate(c.deck, rng);
    } else {
        c.deck = mutate(c.deck, rng);
    }
    return c;
}

// The cycles the deck asks for, from its own control cards; -1 when they
// are refused (the run then stops before its first cycle).
long cycles_asked(const Case& c) {
    std::vector<std::string> restart;
    if (!c.restart.empty()) restart = records(c.restart);
    net::Reading in(std::vector<std::string>{}, restart);
    write_file(in.dir / "DECK.DAT", c.deck);
    in.r.io.open(U_DECK, (in.dir / "DECK.DAT").string(), Status::Old, Form::Text);
    if (!in.attempt(read_run_control)) return -1;
    return static_cast<long>(in.r.s.NCYC) - in.r.s.ICYC1 + 1;
}

// Runs case i; "" when sound, else what went wrong.
std::string check_case(int i) {
    const Case c = make_case(i);
    if (cycles_asked(c) > MAX_CYCLES) return "";
    const fs::path dir = fresh_dir("fuzz");
    if (!c.restart.empty()) write_file(dir / "RESTART.INP", c.restart);
    DeckRun d = run_deck(records(c.deck), dir);   // every line ends in CR LF
    std::string why;
    if (d.status != 0 && d.status != 2 && d.status != 3 && d.status != 4)
        why = "status " + std::to_string(d.status);
    else if (d.status != 0 && d.err.empty())
        why = "stopped with status " + std::to_string(d.status) + " and no message";
    else if (d.status == 0 && !d.has("RESTART.OUT"))
        why = "completed without a restart deck";
    for (char ch : d.err)
        if (static_cast<unsigned char>(ch) < 32 && ch != '\n') why = "a control byte on stderr: " + d.err;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp") why = "a temporary file left: " + e.path().filename().string();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return why;
}

TEST(DeckFuzz, MutatedDecksAndRestartInputsStopCleanly) {
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipefd[0]);
        for (int i = 0; i < CASES; ++i) {
            const std::string start = "S " + std::to_string(i) + "\n";
            if (::write(pipefd[1], start.data(), start.size()) < 0) ::_exit(3);
            const std::string why = check_case(i);
            if (!why.empty()) {
                const std::string f = "F " + std::to_string(i) + " " + why + "\n";
                if (::write(pipefd[1], f.data(), f.size()) < 0) ::_exit(3);
            }
        }
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string got, last_started = "none";
    bool hung = false;
    for (;;) {
        pollfd p{pipefd[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, 30000);   // no case takes 30 s
        if (ready == 0) {
            hung = true;
            ::kill(pid, SIGKILL);
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        const std::size_t s = got.rfind("S ");
        if (s != std::string::npos) last_started = got.substr(s + 2, got.find('\n', s) - s - 2);
    }
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_FALSE(hung) << "case " << last_started << " runs for more than 30 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the runs ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << " in case "
        << last_started;
    std::size_t pos = 0;
    int cases = 0;
    while ((pos = got.find('\n', pos)) != std::string::npos) ++pos, ++cases;
    for (std::size_t f = got.find("F "); f != std::string::npos; f = got.find("\nF ", f + 1)) {
        const std::size_t b = got[f] == '\n' ? f + 1 : f;
        ADD_FAILURE() << "case " << got.substr(b + 2, got.find('\n', b) - b - 2);
    }
    if (!hung && WIFEXITED(status)) EXPECT_GE(cases, CASES);
}

}  // namespace
}  // namespace rivnet::test
