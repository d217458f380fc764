// The state at the end of a quality run, NAME.QSTATE, and its reading by a
// later run that starts from it ([initial] from = "NAME.QSTATE").
//
// A CSV file, one row per junction: junction, cycle and time (the cycle and
// the model time, s from day 1 00:00, the state holds at: the same on every
// row), volume (m3), then for each constituent
// NAME (the concentration the junction shows) and NAME_mass (the mass in
// the segment; empty at a sea boundary, which stores none). Every number is
// the shortest decimal form that reads back to the same double, so that a
// run continued from the file carries on as one unbroken run would.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "engine/stop.h"
#include "transport/transport.h"

namespace rivnet::transport {

namespace {

void put(std::string& b, double v) {
    // The shortest round-trip form of a double takes at most 24 characters, such as
    // -1.7976931348623157e+308, so 48 are enough and the error code of to_chars needs no test.
    char t[48];
    const auto r = std::to_chars(t, t + sizeof t, v);
    b.append(t, r.ptr);
}

// Because this does not return, callers can test and refuse in one line and then rely on the
// condition, as read_state does with a null file handle.
[[noreturn]] void refuse(const std::string& message) { stop_run(Exit::InputError, "rivnet: " + message); }

std::vector<std::string> cells_of(const std::string& line) {
    // Starting with one cell and adding one at each comma keeps empty cells, also at the end:
    // "7,,3," gives "7", "", "3" and "". A sea junction's row can end in such an empty mass cell,
    // and it must still have as many cells as the header.
    std::vector<std::string> cells(1);
    for (char ch : line) {
        if (ch == ',') cells.emplace_back();
        else if (ch != ' ' && ch != '\r') cells.back() += ch;
    }
    return cells;
}

}  // namespace

std::string state_file(const Transport& t) {
    const Network& n = t.network();
    const Scenario& sc = t.scenario();
    std::string b = "junction,cycle,time,volume";
    for (const Constituent& c : sc.constituents) b += "," + c.name + "," + c.name + "_mass";
    b += "\n";
    for (int j = 1; j <= n.nj; ++j) {
        b += std::to_string(j) + "," + std::to_string(t.last_cycle) + ",";
        put(b, n.time_at(t.last_cycle));
        b += ",";
        put(b, t.volume(j));
        for (std::size_t k = 0; k < sc.constituents.size(); ++k) {
            b += ",";
            put(b, t.shown(static_cast<int>(k), j));
            b += ",";
            // The comma is already written, so a sea boundary leaves an empty cell rather than a
            // 0. read_state knows a sea boundary by that empty cell; a 0 would read back as a
            // segment without mass.
            if (!t.is_sea(j)) put(b, t.mass(static_cast<int>(k), j));
        }
        b += "\n";
    }
    return b;
}

std::shared_ptr<const CarriedState> read_state(const std::string& path, const std::string& where, int nj,
                                               const std::vector<Constituent>& constituents) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) refuse(where + ": the quality state " + path + " does not exist or cannot be read");
    std::string text;
    char buf[65536];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, got);
    std::fclose(in);

    auto st = std::make_shared<CarriedState>();
    st->path = path;
    st->where = where;
    // Tables are sized nj + 1 because junctions count from 1; entry 0 stays unused.
    st->volume.assign(nj + 1, 0);
    st->sea.assign(nj + 1, 0);
    st->mass.assign(constituents.size(), std::vector<double>(nj + 1, 0));
    st->shown.assign(constituents.size(), std::vector<double>(nj + 1, 0));
    std::vector<char> given(nj + 1, 0);
    std::map<std::string, std::size_t> column;
    std::vector<std::string> header;
    bool row_seen = false;
    int row = 0;
    std::size_t pos = 0;
    // Reads cell c into v and accepts it only if the whole cell is one finite number: "12x", an
    // empty cell, "nan" and "inf" all stop the run. It names the column from the header, so it can
    // only be called once the header row is stored.
    auto number = [&](const std::vector<std::string>& cells, std::size_t c, double& v, const std::string& at) {
        const std::string& s = cells[c];
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
            refuse(at + ", column " + std::to_string(c + 1) + " (" + header[c] + "): \"" + s + "\" is not a number");
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then lies past the end
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Blank and # lines count too, so the row in a message is the line number in the file.
        ++row;
        if (line.empty() || line == "\r" || line[0] == '#') continue;
        const std::vector<std::string> cells = cells_of(line);
        const std::string at = path + ", row " + std::to_string(row);
        // The first line that is neither blank nor a comment is the header. Columns are found by
        // name, so their order is free and extra ones are ignored.
        if (header.empty()) {
            header = cells;
            for (std::size_t c = 0; c < header.size(); ++c) column[header[c]] = c;
            // The rows below look columns up with column[...], which would quietly insert index 0
            // for a missing name, so every needed name is checked here first.
            for (const char* need : {"junction", "cycle", "time", "volume"})
                if (!column.count(need))
                    refuse(at + ": the file has no column \"" + need + "\"; it is no quality state (NAME.QSTATE)");
            for (const Constituent& k : constituents)
                if (!column.count(k.name) || !column.count(k.name + "_mass"))
                    refuse(where + ": the quality state " + path + " has no constituent \"" + k.name +
                           "\" (columns " + k.name + " and " + k.name + "_mass)");
            continue;
        }
        // Column indexes come from the header; equal counts keep them inside this row's cells.
        if (cells.size() != header.size())
            refuse(at + ": " + std::to_string(cells.size()) + " cells where the header has " + std::to_string(header.size()));
        double jv = 0, cv = 0;
        number(cells, column["junction"], jv, at);
        number(cells, column["cycle"], cv, at);
        // The cast drops any fraction, so comparing back refuses 3.5, which becomes 3.
        const int j = static_cast<int>(jv);
        if (j != jv || j < 1 || j > nj)
            refuse(at + ", column " + std::to_string(column["junction"] + 1) + " (junction): \"" +
                   cells[column["junction"]] + "\" is not a junction of the network (1 to " + std::to_string(nj) + ")");
        if (given[j]) refuse(at + ": junction " + std::to_string(j) + " is given twice");
        given[j] = 1;
        // The cycle starts at -1, meaning none read yet: the first data row sets it and later rows
        // must repeat it.
        if (cv != std::floor(cv) || cv < 0 || (st->cycle >= 0 && cv != st->cycle))
            refuse(at + ", column " + std::to_string(column["cycle"] + 1) + " (cycle): \"" + cells[column["cycle"]] +
                   "\" is not the cycle of the rows above (" + std::to_string(st->cycle) + ")");
        st->cycle = static_cast<int>(cv);
        double tv = 0;
        number(cells, column["time"], tv, at);
        // Time has no value that could mean "not read yet", hence the separate flag. Exact
        // comparison works because state_file writes the same double on each row.
        if (row_seen && tv != st->time)
            refuse(at + ", column " + std::to_string(column["time"] + 1) + " (time): \"" + cells[column["time"]] +
                   "\" is not the time of the rows above");
        st->time = tv;
        row_seen = true;
        number(cells, column["volume"], st->volume[j], at);
        for (std::size_t k = 0; k < constituents.size(); ++k) {
            number(cells, column[constituents[k].name], st->shown[k][j], at);
            const std::size_t mc = column[constituents[k].name + "_mass"];
            // The shown concentration is read before this test, so a sea boundary keeps it while
            // its mass stays 0.
            if (cells[mc].empty()) {
                st->sea[j] = 1;
                continue;
            }
            number(cells, mc, st->mass[k][j], at);
        }
    }
    if (header.empty()) refuse(where + ": the quality state " + path + " is empty");
    // With duplicates refused above, this leaves exactly one row per junction. A file with only a
    // header stops here at junction 1.
    for (int j = 1; j <= nj; ++j)
        if (!given[j])
            refuse(where + ": the quality state " + path + " has no row for junction " + std::to_string(j) +
                   " (the network has " + std::to_string(nj) + " junctions); it is the state of another network");
    return st;
}

}  // namespace rivnet::transport
