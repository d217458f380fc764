// The rows of a model description as its readers take them: a TOML inline
// table or a CSV row, each naming its place (the file and the TOML line, or
// the CSV row and column) for a refusal; the reader that loads CSV tables.
#pragma once

#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/stop.h"
#include "records/series.h"

namespace rivnet::model_rows {

namespace fs = std::filesystem;
[[noreturn]] inline void refuse(const std::string& message) { stop_run(Exit::InputError, "rivnet: " + message); }

// Where a value sits: "FILE, line N" of the TOML, or "FILE, row N" of a CSV.
inline std::string line_of(const std::string& file, const toml::node* n) {
    if (n && n->source().begin.line > 0) return file + ", line " + std::to_string(n->source().begin.line);
    return file;
}

inline bool text_number(const std::string& text, double& v) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    return !text.empty() && r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

// One row of a table: a TOML inline table or a CSV row.
struct Row {
    std::string file;
    const toml::table* t = nullptr;
    std::map<std::string, std::string> cells;   // CSV
    std::map<std::string, int> column;          // CSV: column number of each name
    int csv_row = 0;

    std::string where(const std::string& key = "") const {
        if (t) return line_of(file, key.empty() || !t->get(key) ? static_cast<const toml::node*>(t) : t->get(key));
        std::string w = file + ", row " + std::to_string(csv_row);
        if (!key.empty() && column.count(key)) w += ", column " + std::to_string(column.at(key)) + " (" + key + ")";
        return w;
    }
    bool has(const std::string& key) const { return t ? t->contains(key) : cells.count(key) > 0; }
    double num(const std::string& key) const {
        if (t) {
            const toml::node* n = t->get(key);
            if (auto v = n->value<double>()) return *v;
            refuse(where(key) + ": " + key + " must be a number");
        }
        double v = 0;
        if (!text_number(cells.at(key), v)) refuse(where(key) + ": \"" + cells.at(key) + "\" is not a number");
        return v;
    }
    double num(const std::string& key, double dflt) const { return has(key) ? num(key) : dflt; }
    // An ID or a name: a string, or an integer written as its digits.
    std::string id(const std::string& key) const {
        if (t) {
            const toml::node* n = t->get(key);
            if (auto s = n->value_exact<std::string>()) return *s;
            if (auto i = n->value_exact<int64_t>()) return std::to_string(*i);
            refuse(where(key) + ": " + key + " must be a string or a whole number");
        }
        return cells.at(key);
    }
    std::vector<std::string> ids(const std::string& key) const {
        std::vector<std::string> out;
        if (t) {
            const toml::array* a = t->get(key)->as_array();
            if (!a) refuse(where(key) + ": " + key + " must be a list");
            for (const auto& e : *a) {
                if (auto s = e.value_exact<std::string>()) out.push_back(*s);
                else if (auto i = e.value_exact<int64_t>()) out.push_back(std::to_string(*i));
                else refuse(line_of(file, &e) + ": " + key + " must list strings or whole numbers");
            }
            return out;
        }
        std::string cell = cells.at(key), tok;
        for (char c : cell + " ") {
            if (c == ' ') {
                if (!tok.empty()) out.push_back(tok);
                tok.clear();
            } else {
                tok += c;
            }
        }
        return out;
    }
};

struct Reader {
    std::string file, base;
    toml::table doc;
    SeriesFiles files;
    TimeAxis axis;

    std::string path_of(const std::string& name) const {
        return fs::path(name).is_absolute() ? name : (fs::path(base) / name).string();
    }

    // Rows of `key` in `parent`: a TOML array of tables, or a CSV file named by a string.
    std::vector<Row> rows(const toml::table& parent, const std::string& key) {
        std::vector<Row> out;
        const toml::node* n = parent.get(key);
        if (!n) return out;
        if (auto name = n->value_exact<std::string>()) return csv_rows(path_of(*name), line_of(file, n) + ": " + key);
        const toml::array* a = n->as_array();
        if (!a) refuse(line_of(file, n) + ": " + key + " must be a list of tables or the name of a CSV file");
        for (const auto& e : *a) {
            const toml::table* t = e.as_table();
            if (!t) refuse(line_of(file, &e) + ": each entry of " + key + " must be a table { ... }");
            Row r;
            r.file = file;
            r.t = t;
            out.push_back(std::move(r));
        }
        return out;
    }

    std::vector<Row> csv_rows(const std::string& path, const std::string& where) {
        std::vector<Row> out;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) refuse(where + ": the file " + path + " does not exist or cannot be read");
        std::string text;
        char buf[65536];
        for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
        std::fclose(f);
        std::vector<std::string> names;
        int rowno = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            ++rowno;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> cells;
            std::string cell;
            bool quoted = false;
            for (char c : line) {
                if (c == '"') quoted = !quoted;
                else if (c == ',' && !quoted) {
                    cells.push_back(cell);
                    cell.clear();
                } else {
                    cell += c;
                }
            }
            cells.push_back(cell);
            for (auto& s : cells) {
                while (!s.empty() && s.back() == ' ') s.pop_back();
                while (!s.empty() && s.front() == ' ') s.erase(0, 1);
            }
            if (names.empty()) {
                names = cells;
                continue;
            }
            if (cells.size() > names.size())
                refuse(path + ", row " + std::to_string(rowno) + ": more cells than columns");
            Row r;
            r.file = path;
            r.csv_row = rowno;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                r.column[names[c]] = static_cast<int>(c) + 1;
                if (!cells[c].empty()) r.cells[names[c]] = cells[c];
            }
            out.push_back(std::move(r));
        }
        return out;
    }
};

inline const toml::table& sub(const toml::table& t, const std::string& key, const std::string& file) {
    static const toml::table empty;
    const toml::node* n = t.get(key);
    if (!n) return empty;
    if (const toml::table* s = n->as_table()) return *s;
    refuse(line_of(file, n) + ": " + key + " must be a table");
}

inline double num(const toml::table& t, const std::string& key, double dflt, const std::string& file) {
    const toml::node* n = t.get(key);
    if (!n) return dflt;
    if (auto v = n->value<double>()) return *v;
    refuse(line_of(file, n) + ": " + key + " must be a number");
}

inline std::vector<double> numbers(const toml::node* n, const std::string& what, const std::string& file) {
    std::vector<double> out;
    const toml::array* a = n ? n->as_array() : nullptr;
    if (!a) refuse(line_of(file, n) + ": " + what + " must be a list of numbers");
    for (const auto& e : *a) {
        auto v = e.value<double>();
        if (!v) refuse(line_of(file, &e) + ": " + what + " must be a list of numbers");
        out.push_back(*v);
    }
    return out;
}


}  // namespace rivnet::model_rows
