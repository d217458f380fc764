// Test harness: build card images column by column, run a deck in-process
// in a fresh directory, and read back what the run wrote.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/batch.h"

namespace rivnet::test {

// A card image built left to right: Card().i(5, 12).f(10, 1.5, 2).x(3).a("TEXT")
struct Card {
    std::string s;
    Card& i(int w, long v) { return rj(w, std::to_string(v)); }
    Card& f(int w, double v, int d) {
        char b[64];
        std::snprintf(b, sizeof b, "%.*f", d, v);
        return rj(w, b);
    }
    Card& t(int w, const std::string& v) { return rj(w, v); }   // right-justified text
    Card& x(int n) { s.append(n, ' '); return *this; }
    Card& a(const std::string& v) { s += v; return *this; }      // text as it stands
    Card& rj(int w, const std::string& v) {
        if (static_cast<int>(v.size()) < w) s.append(w - v.size(), ' ');
        s += v;
        return *this;
    }
    operator std::string() const { return s; }
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// Splits a text file into records without their CR LF.
inline std::vector<std::string> records(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t e = text.find('\n', pos);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(pos, e - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        pos = e + 1;
    }
    return out;
}

inline std::string join_lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// The directories a test process made; removed when it exits, unless
// RIVNET_KEEP_TEST_DIRS is set (to look at what a failing test wrote).
struct TestDirs {
    std::mutex m;
    std::vector<std::filesystem::path> made;
    ~TestDirs() {
        if (std::getenv("RIVNET_KEEP_TEST_DIRS")) return;
        std::error_code ec;
        for (const auto& d : made) std::filesystem::remove_all(d, ec);
    }
};
inline TestDirs& test_dirs() {
    static TestDirs dirs;
    return dirs;
}

inline std::filesystem::path fresh_dir(const std::string& tag) {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path() /
                ("rivnet-test-" + std::to_string(::getpid()) + "-" + tag + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    std::lock_guard<std::mutex> lock(test_dirs().m);
    test_dirs().made.push_back(base);
    return base;
}

// The message of the stop that `f` makes ("(no stop)" when it runs
// through), and its exit code in `code`.
inline std::string stop_message(const std::function<void()>& f, Exit* code = nullptr) {
    try {
        f();
    } catch (const RunStop& e) {
        if (code) *code = e.code;
        return e.what();
    }
    return "(no stop)";
}

// The names of the entries of a folder.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

struct DeckRun {
    int status = -1;
    std::filesystem::path dir;
    std::string listing, dump, screen, err;
    std::vector<std::string> listing_lines() const { return records(listing); }
    std::string file(const std::string& name) const { return read_file(dir / name); }
    bool has(const std::string& name) const { return std::filesystem::exists(dir / name); }
};

// Runs `deck` (lines joined with CR LF) as DECK.DAT in a fresh directory
// (or in `dir` when given, so that a later run finds earlier files), quiet.
inline DeckRun run_deck(const std::vector<std::string>& deck, std::filesystem::path dir = {},
                        FrontOptions opt = {}) {
    DeckRun out;
    out.dir = dir.empty() ? fresh_dir("deck") : dir;
    std::string text;
    for (const auto& l : deck) text += l + "\r\n";
    write_file(out.dir / "DECK.DAT", text);
    opt.quiet = true;
    opt.deck = (out.dir / "DECK.DAT").string();
    opt.work_dir = out.dir.string();
    if (opt.message_file.empty()) opt.message_file = std::string(RIVNET_SOURCE_DIR) + "/engine/RIVMES.DAT";
    std::FILE* in = std::tmpfile();
    std::FILE* scr = std::tmpfile();
    std::FILE* err = std::tmpfile();
    out.status = run_batch(opt, in, scr, err);
    auto slurp = [](std::FILE* f) {
        std::string s;
        std::fflush(f);
        std::rewind(f);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
        return s;
    };
    std::fclose(in);
    out.screen = slurp(scr);
    out.err = slurp(err);
    out.listing = read_file(out.dir / "DECK.OUT");
    out.dump = read_file(out.dir / "DECK.DMP");
    return out;
}

}  // namespace rivnet::test
