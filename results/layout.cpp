// The junction layout: the schematic chainage layout and the coordinates file.
#include "results/layout.h"

#include "run/run.h"
#include "model/model.h"
#include "records/netcdf_column.h"
#include "results/netcdf_crs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <queue>
#include <string_view>

#include "engine/stop.h"

namespace rivnet {

namespace {

// Neighbours of each junction (channels by their ends; a channel from a
// junction to itself, or to a junction out of range, joins nothing).
using Neighbours = std::vector<std::vector<std::pair<int, double>>>;

Neighbours neighbours(int nj, std::span<const std::pair<int, int>> ends, std::span<const float> lengths) {
    Neighbours next(static_cast<std::size_t>(nj) + 1);
    for (std::size_t n = 0; n < ends.size(); ++n) {
        const auto [a, b] = ends[n];
        if (a < 1 || b < 1 || a > nj || b > nj || a == b) continue;
        const double len = n < lengths.size() ? std::max(0.0, static_cast<double>(lengths[n])) : 0.0;
        next[static_cast<std::size_t>(a)].push_back({b, len});
        next[static_cast<std::size_t>(b)].push_back({a, len});
    }
    return next;
}

// Shortest distances from `from` (Dijkstra) into dist and parent, for the
// junctions not yet reached (dist infinite).
void reach(const Neighbours& next, int from, std::vector<double>& dist, std::vector<int>& parent) {
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
    dist[static_cast<std::size_t>(from)] = 0;
    q.push({0.0, from});
    while (!q.empty()) {
        const auto [d, j] = q.top();
        q.pop();
        if (d > dist[static_cast<std::size_t>(j)]) continue;
        for (const auto& [k, len] : next[static_cast<std::size_t>(j)]) {
            const double nd = d + len;
            if (nd < dist[static_cast<std::size_t>(k)]) {
                dist[static_cast<std::size_t>(k)] = nd;
                parent[static_cast<std::size_t>(k)] = j;
                q.push({nd, k});
            }
        }
    }
}

}  // namespace

ChainagePath profile_path(int nj, std::span<const std::pair<int, int>> ends, std::span<const float> lengths,
                          int root) {
    ChainagePath path;
    if (nj <= 0) return path;
    const int first = (root >= 1 && root <= nj) ? root : 1;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> dist(static_cast<std::size_t>(nj) + 1, inf);
    std::vector<int> parent(static_cast<std::size_t>(nj) + 1, 0);
    reach(neighbours(nj, ends, lengths), first, dist, parent);
    int far = first;
    for (int j = 1; j <= nj; ++j)
        if (dist[static_cast<std::size_t>(j)] < inf && dist[static_cast<std::size_t>(j)] > dist[static_cast<std::size_t>(far)])
            far = j;
    for (int j = far; j != 0; j = parent[static_cast<std::size_t>(j)]) path.junctions.push_back(j);
    std::reverse(path.junctions.begin(), path.junctions.end());
    for (int j : path.junctions) path.distance.push_back(dist[static_cast<std::size_t>(j)]);
    return path;
}

NodeLayout schematic_layout(int nj, std::span<const std::pair<int, int>> ends,
                            std::span<const float> lengths, int root) {
    NodeLayout out;
    out.x.assign(static_cast<std::size_t>(std::max(nj, 0)), 0.0);
    out.y.assign(out.x.size(), 0.0);
    if (nj <= 0) return out;
    const Neighbours next = neighbours(nj, ends, lengths);
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> dist(static_cast<std::size_t>(nj) + 1, inf);
    std::vector<int> parent(static_cast<std::size_t>(nj) + 1, 0);
    std::vector<int> roots;
    const int first = (root >= 1 && root <= nj) ? root : 1;
    roots.push_back(first);
    reach(next, first, dist, parent);
    for (int j = 1; j <= nj; ++j)
        if (dist[static_cast<std::size_t>(j)] == inf) {
            roots.push_back(j);
            reach(next, j, dist, parent);
        }
    // The tree: children of each junction; the farthest reach below each.
    std::vector<std::vector<int>> children(static_cast<std::size_t>(nj) + 1);
    for (int j = 1; j <= nj; ++j)
        if (parent[static_cast<std::size_t>(j)] != 0) children[static_cast<std::size_t>(parent[static_cast<std::size_t>(j)])].push_back(j);
    std::vector<double> reach_below(static_cast<std::size_t>(nj) + 1, 0.0);
    std::vector<int> order;   // junctions by decreasing distance fill reach_below bottom-up
    for (int j = 1; j <= nj; ++j) order.push_back(j);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return dist[static_cast<std::size_t>(a)] > dist[static_cast<std::size_t>(b)];
    });
    for (int j : order) {
        double r = dist[static_cast<std::size_t>(j)];
        for (int c : children[static_cast<std::size_t>(j)]) r = std::max(r, reach_below[static_cast<std::size_t>(c)]);
        reach_below[static_cast<std::size_t>(j)] = r;
    }
    double longest = 0;
    for (int j = 1; j <= nj; ++j) longest = std::max(longest, dist[static_cast<std::size_t>(j)]);
    const double spacing = longest > 0 ? longest / 10.0 : 1.0;
    int lanes = 0;
    // Walk each tree depth first (with a stack of its own, so that a long
    // chain of junctions cannot exhaust the program's): the child reaching
    // farthest keeps the lane, every other child opens the next lane when
    // the walk reaches it.
    struct Visit {
        int j;
        int lane;        // the parent's lane
        bool new_lane;   // opens a lane of its own
    };
    std::vector<Visit> stack;
    for (std::size_t r = roots.size(); r-- > 0;) stack.push_back({roots[r], 0, r != 0});
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const int lane = v.new_lane ? ++lanes : v.lane;
        out.x[static_cast<std::size_t>(v.j) - 1] = dist[static_cast<std::size_t>(v.j)];
        out.y[static_cast<std::size_t>(v.j) - 1] = lane * spacing;
        auto& ch = children[static_cast<std::size_t>(v.j)];
        std::stable_sort(ch.begin(), ch.end(), [&](int a, int b) {
            return reach_below[static_cast<std::size_t>(a)] > reach_below[static_cast<std::size_t>(b)];
        });
        for (std::size_t k = ch.size(); k-- > 0;) stack.push_back({ch[k], lane, k != 0});
    }
    return out;
}

int parse_epsg(const std::string& text) {
    std::string_view t = text;
    if (t.size() > 5 && (t.substr(0, 5) == "EPSG:" || t.substr(0, 5) == "epsg:")) t.remove_prefix(5);
    int v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v <= 0) return 0;
    return v;
}

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

namespace {

// Bytes of a file's line as a message may quote them: control bytes and
// bytes beyond ASCII as \xNN, at most 80 characters.
std::string quoted_bytes(std::string_view t) {
    std::string out;
    for (const char ch : t.substr(0, 80)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += ch;
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    if (t.size() > 80) out += "...";
    return out;
}

constexpr std::uintmax_t COORDINATES_LIMIT = 64u << 20;   // bytes: about a million junctions
constexpr std::size_t COORDINATES_LINE_LIMIT = 4096;      // characters of a line

// The coordinates file as a file: a regular file that opens, not too large.
void check_coordinates_is_a_file(const std::string& path) {
    const std::string head = "rivnet: the coordinates file " + path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) stop_run(Exit::InputError, head + " cannot be read (" + std::strerror(errno) + ")");
    struct stat st {};
    const int e = ::fstat(fd, &st) == 0 ? 0 : errno;
    ::close(fd);
    if (e != 0) stop_run(Exit::InputError, head + " cannot be read (" + std::strerror(e) + ")");
    if (S_ISDIR(st.st_mode)) stop_run(Exit::InputError, head + " is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        stop_run(Exit::InputError, head + " is not a regular file (a device, a FIFO or a socket)");
    if (static_cast<std::uintmax_t>(st.st_size) > COORDINATES_LIMIT)
        stop_run(Exit::InputError, head + " holds " + std::to_string(st.st_size) + " bytes, more than the " +
                                       std::to_string(COORDINATES_LIMIT >> 20) + " MiB a coordinates file may hold");
}

}  // namespace

NodeLayout read_coordinates(const std::string& path, int nj, int epsg) {
    // nj < 0: the network is not known yet; the file and its lines are
    // checked, not the junction numbers against it.
    check_coordinates_is_a_file(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) stop_run(Exit::InputError, "rivnet: the coordinates file " + path + " cannot be read (" +
                                            std::strerror(errno) + ")");
    const bool known = nj >= 0;
    if (!known) nj = 0;
    NodeLayout out;
    out.schematic = false;
    out.epsg = epsg;
    out.geographic = epsg >= 4000 && epsg <= 4999;
    out.source = path;
    out.x.assign(static_cast<std::size_t>(std::max(nj, 0)), 0.0);
    out.y.assign(out.x.size(), 0.0);
    std::vector<int> seen_on(static_cast<std::size_t>(std::max(nj, 0)) + 1, 0);
    std::map<int, int> seen_unknown;   // junction -> line, while the network is not known
    std::string line;
    int number = 0;
    bool header = false;
    const char* names[3] = {"junction", "x", "y"};
    while (std::getline(in, line)) {
        ++number;
        if (line.size() > COORDINATES_LINE_LIMIT)
            stop_run(Exit::InputError, "rivnet: " + path + ", line " + std::to_string(number) + ": the line holds " +
                                           std::to_string(line.size()) + " characters, more than " +
                                           std::to_string(COORDINATES_LINE_LIMIT));
        const std::string_view whole = trim(line);
        if (whole.empty() || whole.front() == '#') continue;
        auto where = [&](std::size_t a, std::size_t b, const char* field) {
            return path + ", line " + std::to_string(number) + ", columns " + std::to_string(a + 1) + "-" +
                   std::to_string(std::max(a + 1, b)) + " (" + field + ")";
        };
        // Split into three fields, keeping each field's columns.
        std::size_t start = 0;
        std::vector<std::pair<std::size_t, std::size_t>> cols;
        for (std::size_t i = 0; i <= line.size(); ++i)
            if (i == line.size() || line[i] == ',') {
                cols.push_back({start, i});
                start = i + 1;
            }
        while (!cols.empty() && trim(std::string_view(line).substr(cols.back().first, cols.back().second - cols.back().first)).empty() && cols.size() > 3)
            cols.pop_back();
        auto field = [&](std::size_t k) {
            return trim(std::string_view(line).substr(cols[k].first, cols[k].second - cols[k].first));
        };
        if (!header) {
            bool ok = cols.size() == 3;
            for (std::size_t k = 0; ok && k < 3; ++k) {
                std::string f(field(k));
                for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                ok = f == names[k];
            }
            if (!ok)
                stop_run(Exit::InputError, "rivnet: " + path + ", line " + std::to_string(number) +
                                               ": the header must be \"junction,x,y\", found \"" +
                                               quoted_bytes(whole) + "\"");
            header = true;
            continue;
        }
        if (cols.size() != 3)
            stop_run(Exit::InputError, "rivnet: " + path + ", line " + std::to_string(number) +
                                           ": expected 3 fields (junction,x,y), found " +
                                           std::to_string(cols.size()));
        const std::string_view jt = field(0);
        int j = 0;
        const auto rj = std::from_chars(jt.data(), jt.data() + jt.size(), j);
        if (jt.empty() || rj.ec != std::errc() || rj.ptr != jt.data() + jt.size())
            stop_run(Exit::InputError, "rivnet: " + where(cols[0].first, cols[0].second, "junction") +
                                           ": \"" + quoted_bytes(jt) + "\" is not a junction number");
        if (!known) {
            if (j < 1)
                stop_run(Exit::InputError, "rivnet: " + where(cols[0].first, cols[0].second, "junction") +
                                               ": junction " + std::to_string(j) + " is not a junction number (1 or more)");
            if (const auto [it, fresh] = seen_unknown.emplace(j, number); !fresh)
                stop_run(Exit::InputError, "rivnet: " + where(cols[0].first, cols[0].second, "junction") +
                                               ": junction " + std::to_string(j) + " was already given on line " +
                                               std::to_string(it->second));
        } else if (j < 1 || j > nj)
            stop_run(Exit::InputError, "rivnet: " + where(cols[0].first, cols[0].second, "junction") +
                                           ": junction " + std::to_string(j) + " is not in the network (1.." +
                                           std::to_string(nj) + ")");
        if (known && seen_on[static_cast<std::size_t>(j)] != 0)
            stop_run(Exit::InputError, "rivnet: " + where(cols[0].first, cols[0].second, "junction") +
                                           ": junction " + std::to_string(j) + " was already given on line " +
                                           std::to_string(seen_on[static_cast<std::size_t>(j)]));
        if (known) seen_on[static_cast<std::size_t>(j)] = number;
        for (std::size_t k = 1; k <= 2; ++k) {
            const std::string_view t = field(k);
            double v = 0;
            const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
                stop_run(Exit::InputError, "rivnet: " + where(cols[k].first, cols[k].second, names[k]) +
                                               ": \"" + quoted_bytes(t) + "\" is not a number");
            if (known) (k == 1 ? out.x : out.y)[static_cast<std::size_t>(j) - 1] = v;
        }
    }
    if (in.bad())
        stop_run(Exit::InputError, "rivnet: the coordinates file " + path + " cannot be read (" +
                                       std::strerror(errno) + ")");
    if (!header) stop_run(Exit::InputError, "rivnet: the coordinates file " + path + " is empty");
    for (int j = 1; j <= nj; ++j)
        if (seen_on[static_cast<std::size_t>(j)] == 0)
            stop_run(Exit::InputError, "rivnet: the coordinates file " + path + " gives no position for junction " +
                                           std::to_string(j));
    return out;
}

void check_coordinates_file(const std::string& path) {
    (void)read_coordinates(path, -1, 0);   // the file and its lines, before the network is known
}

void check_result_inputs(const ResultOptions& o) {
    if (!o.coordinates.empty()) check_coordinates_file(o.coordinates);
    // A code the NetCDF file could not describe is refused now, not when the
    // file is made at the first cycle, after the listing has been begun.
    if (!o.netcdf.empty() && netcdf_available() && parse_epsg(o.crs) > 0)
        (void)cf_grid_mapping(parse_epsg(o.crs), false);
}

StationValues station_values(const StationPoint& st, std::span<const float> head, std::span<const float> flow,
                             std::span<const float> velocity) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    auto at = [](std::span<const float> v, int k) {
        return k >= 1 && static_cast<std::size_t>(k) <= v.size() ? v[static_cast<std::size_t>(k) - 1]
                                                                 : std::numeric_limits<float>::quiet_NaN();
    };
    if (st.channel == 0) return {at(head, st.junction), none, none};
    const double f = st.fraction;
    const float a = at(head, st.from), b = at(head, st.to);
    const float h = f == 0 ? a : f == 1 ? b : static_cast<float>((1 - f) * static_cast<double>(a) + f * static_cast<double>(b));
    return {h, st.sign * at(flow, st.channel) + 0.0f, st.sign * at(velocity, st.channel) + 0.0f};   // no -0
}

bool model_layout(const Run& r, NodeLayout& layout) {
    if (!r.model || !r.model->has_xy) return false;
    const ModelRun& m = *r.model;
    NodeLayout L;
    L.schematic = false;
    L.epsg = parse_epsg(m.crs);
    L.geographic = L.epsg >= 4000 && L.epsg <= 4999;
    L.source = m.path;
    for (int j = 1; j <= r.s.NJ; ++j) {
        const auto k = static_cast<std::size_t>(j);
        L.x.push_back(k < m.x.size() ? m.x[k] : 0.0);
        L.y.push_back(k < m.y.size() ? m.y[k] : 0.0);
    }
    layout = std::move(L);
    return true;
}

}  // namespace rivnet
