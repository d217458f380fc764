// Time series from CSV files: reading, checking and sampling.
#include "records/series.h"

#include <cmath>

#include "records/netcdf_column.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/stop.h"

namespace rivnet {

namespace {

[[noreturn]] void refuse(const std::string& message) { stop_run(Exit::InputError, "rivnet: " + message); }

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '"')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '"')) --b;
    return s.substr(a, b - a);
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) out.push_back(trim(cell));
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

bool parse_double(const std::string& text, double& v) {
    if (text.empty()) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long days_from_civil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

}  // namespace

bool parse_iso_date(const std::string& text, double& days) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    char sep = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    std::string rest = text.substr(10);
    if (!rest.empty()) {
        sep = rest[0];
        if (sep != 'T' && sep != ' ') return false;
        int n = 0;
        if (std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &h, &mi, &n) != 2) return false;
        std::string tail = rest.substr(1 + static_cast<std::size_t>(n));
        if (!tail.empty() && tail.back() == 'Z') tail.pop_back();
        if (!tail.empty()) {
            if (tail[0] != ':' || !parse_double(tail.substr(1), sec)) return false;
        }
        if (h > 24 || mi > 59 || sec < 0 || sec >= 61) return false;
    }
    days = static_cast<double>(days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d))) +
           (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
    return true;
}

bool cf_time_units(const std::string& u, double& unit, double& origin) {
    // "<unit> since <date>"
    const auto since = u.find(" since ");
    unit = 0;
    origin = 0;
    if (since == std::string::npos) return false;
    const std::string w = u.substr(0, since);
    unit = (w == "seconds" || w == "second" || w == "s" || w == "sec") ? 1.0
           : (w == "minutes" || w == "minute" || w == "min")           ? 60.0
           : (w == "hours" || w == "hour" || w == "h" || w == "hr")    ? 3600.0
           : (w == "days" || w == "day" || w == "d")                   ? 86400.0
                                                                       : 0.0;
    std::string date = u.substr(since + 7);
    while (!date.empty() && (date.back() == ' ' || date.back() == 'Z' || date.back() == '\0')) date.pop_back();
    if (!parse_iso_date(date, origin)) unit = 0;
    return unit != 0;
}

real SampledSeries::at(double time) {
    const std::size_t n = t.size();
    if (time < t.front() || time > t.back()) {
        if (hold) return static_cast<real>(time < t.front() ? v.front() : v.back());
        char buf[160];
        std::snprintf(buf, sizeof buf, ": the run needs a value at %.6g h, outside the series (%.6g h to %.6g h); "
                      "give outside = \"hold\" to hold its end values",
                      time / 3600.0, t.front() / 3600.0, t.back() / 3600.0);
        stop_run(Exit::InputError, "rivnet: " + where + buf);
    }
    if (n == 1) return static_cast<real>(v[0]);
    // Stage times only grow, except after a restored state: search back then.
    if (k_ >= n - 1 || t[k_] > time) k_ = 0;
    while (k_ + 2 < n && t[k_ + 1] <= time) ++k_;
    const double t0 = t[k_], t1 = t[k_ + 1];
    if (time == t0) return static_cast<real>(v[k_]);
    if (time == t1) return static_cast<real>(v[k_ + 1]);
    return static_cast<real>(v[k_] + (v[k_ + 1] - v[k_]) * (time - t0) / (t1 - t0));
}

const SeriesFiles::Table& SeriesFiles::load(const std::string& path, const std::string& where) {
    auto it = files_.find(path);
    if (it != files_.end()) return it->second;
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse(where + ": the series file " + path + " does not exist or cannot be read");
    Table tab;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') {
            if (!header) tab.rows.emplace_back();   // keeps row numbers true
            continue;
        }
        if (header) {
            tab.names = split(line);
            header = false;
        } else {
            tab.rows.push_back(split(line));
        }
    }
    if (header) refuse(path + ": the series file is empty (its first row names the columns)");
    return files_.emplace(path, std::move(tab)).first->second;
}

std::shared_ptr<SampledSeries> SeriesFiles::get(const std::string& path, const std::string& column, const TimeAxis& axis,
                                         bool hold, double scale, const std::string& where) {
    const Table& tab = load(path, where);
    auto col_of = [&](const std::string& name) -> int {
        for (std::size_t c = 0; c < tab.names.size(); ++c)
            if (tab.names[c] == name) return static_cast<int>(c);
        std::string known;
        for (const auto& n : tab.names) known += (known.empty() ? "" : ", ") + n;
        refuse(where + ": " + path + " has no column \"" + name + "\" (its columns: " + known + ")");
    };
    const int tc = col_of(axis.column), vc = col_of(column);
    auto s = std::make_shared<SampledSeries>();
    s->where = path + ", column " + column;
    s->hold = hold;
    const double unit = axis.unit == "s" ? 1.0 : axis.unit == "min" ? 60.0 : axis.unit == "d" ? 86400.0 : 3600.0;
    for (std::size_t k = 0; k < tab.rows.size(); ++k) {
        const auto& row = tab.rows[k];
        if (row.empty()) continue;
        const std::string rowname = path + ", row " + std::to_string(k + 2);
        auto cell = [&](int c) -> const std::string& {
            static const std::string none;
            return c < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(c)] : none;
        };
        double tv = 0, vv = 0;
        if (axis.unit == "date") {
            double days = 0;
            if (!parse_iso_date(cell(tc), days))
                refuse(rowname + ", column " + std::to_string(tc + 1) + " (" + axis.column + "): \"" + cell(tc) +
                       "\" is not a date (YYYY-MM-DD HH:MM)");
            tv = (days - axis.reference_days) * 86400.0;
        } else if (!parse_double(cell(tc), tv)) {
            refuse(rowname + ", column " + std::to_string(tc + 1) + " (" + axis.column + "): \"" + cell(tc) +
                   "\" is not a number");
        } else {
            tv *= unit;
        }
        if (!parse_double(cell(vc), vv))
            refuse(rowname + ", column " + std::to_string(vc + 1) + " (" + column + "): \"" + cell(vc) +
                   "\" is not a number");
        if (!s->t.empty() && !(tv > s->t.back()))
            refuse(rowname + ", column " + std::to_string(tc + 1) + " (" + axis.column +
                   "): the time \"" + cell(tc) + "\" is not later than the row before; the times of a series "
                   "must increase");
        s->t.push_back(tv);
        s->v.push_back(vv * scale);
    }
    if (s->t.empty()) refuse(where + ": " + path + " holds no samples");
    return s;
}

std::shared_ptr<SampledSeries> SeriesFiles::get_netcdf(const std::string& path, const std::string& variable,
                                                const std::string& at, const TimeAxis& axis, bool hold, double scale,
                                                const std::string& where) {
    const NcColumn c = read_netcdf_column(path, variable, at, where);
    const std::string name = path + ", variable " + variable + (at.empty() ? "" : " at \"" + at + "\"");
    const std::string& u = c.time_units;
    double unit = 0, origin = 0;
    if (!cf_time_units(u, unit, origin))
        refuse(where + ": " + name + ": the time units \"" + u + "\" are not \"<seconds|minutes|hours|days> since YYYY-MM-DD[ HH:MM[:SS]]\"");
    const double reference = axis.have_reference ? axis.reference_days : 10957.0;   // 2000-01-01
    auto s = std::make_shared<SampledSeries>();
    s->where = name;
    s->hold = hold;
    for (std::size_t k = 0; k < c.time.size(); ++k) {
        const double tv = (origin - reference) * 86400.0 + c.time[k] * unit;
        if (!std::isfinite(c.values[k]) || !std::isfinite(tv))
            refuse(where + ": " + name + ", sample " + std::to_string(k + 1) + ": the value or the time is not a number");
        if (!s->t.empty() && !(tv > s->t.back()))
            refuse(where + ": " + name + ", sample " + std::to_string(k + 1) +
                   ": the time is not later than the sample before; the times of a series must increase");
        s->t.push_back(tv);
        s->v.push_back(c.values[k] * scale);
    }
    if (s->t.empty()) refuse(where + ": " + name + " holds no samples");
    return s;
}

}  // namespace rivnet
