// The driver tests' screens: what a file used as the screen holds, and the
// records of a message's box as the screen shows them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace rivnet::test::drv {

namespace fs = std::filesystem;

inline std::string slurp(std::FILE* f) {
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
inline std::string on_screen(const std::vector<std::string>& recs) {
    std::string s;
    for (const auto& r : recs) s += "\n" + (r.empty() ? std::string() : r.substr(1));
    return s;
}

inline const std::string CLEAR = std::string(" \x1b[2J");
inline const std::string BORDER = std::string(12, ' ') + std::string(54, '*');

// A box row: an asterisk, `left` blanks, the text, `right` blanks, an asterisk.
inline std::string row(int left, const std::string& text, int right) {
    return std::string(12, ' ') + "*" + std::string(left, ' ') + text + std::string(right, ' ') + "*";
}

// The records of a cleared screen holding a box of `rows` with `empties`
// empty rows above and below it.
inline std::vector<std::string> box(const std::vector<std::string>& rows, int empties) {
    std::vector<std::string> recs{CLEAR};
    for (int i = 0; i < empties; ++i) recs.push_back("  ");
    recs.push_back(BORDER);
    for (const auto& r : rows) recs.push_back(r);
    recs.push_back(BORDER);
    for (int i = 0; i < empties; ++i) recs.push_back("  ");
    return recs;
}

}  // namespace rivnet::test::drv
