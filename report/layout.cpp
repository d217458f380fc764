// The schematic layout and the profile path.
#include "report/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace rivnet::page {

bool channel_is_drawn(const State& s, int n) {
    if (n < 1 || n > s.NC || n > MAXC) return false;
    const int a = s.JEND[n][1], b = s.JEND[n][2];
    return a >= 1 && a <= s.NJ && b >= 1 && b <= s.NJ && a != b && s.CLEN[n] > 0;
}

namespace {

// Channels at each junction, from the channel ends (the JCHAN lists of a
// refused deck may be incomplete).
std::vector<std::vector<int>> incidence(const State& s) {
    std::vector<std::vector<int>> at(static_cast<std::size_t>(s.NJ) + 1);
    for (int n = 1; n <= s.NC; ++n) {
        if (!channel_is_drawn(s, n)) continue;
        at[s.JEND[n][1]].push_back(n);
        at[s.JEND[n][2]].push_back(n);
    }
    return at;
}

int other_end(const State& s, int n, int j) { return s.JEND[n][1] == j ? s.JEND[n][2] : s.JEND[n][1]; }

// Layers of breadth-first depth from junction 1; each component after the
// first starts a new column block to the right.
std::vector<Point> layered(const State& s, const std::vector<std::vector<int>>& at) {
    std::vector<Point> p(static_cast<std::size_t>(s.NJ));
    std::vector<int> depth(static_cast<std::size_t>(s.NJ) + 1, -1);
    std::vector<int> rank_in_layer;
    int column0 = 0;
    for (int root = 1; root <= s.NJ; ++root) {
        if (depth[root] >= 0) continue;
        std::queue<int> q;
        q.push(root);
        depth[root] = 0;
        int deepest = 0;
        std::vector<int> used;
        while (!q.empty()) {
            const int j = q.front();
            q.pop();
            const int d = depth[j];
            if (static_cast<int>(used.size()) <= d) used.resize(d + 1, 0);
            p[j - 1] = {1000.0 * (column0 + d), -1000.0 * used[d]++};
            deepest = std::max(deepest, d);
            for (int n : at[j]) {
                const int k = other_end(s, n, j);
                if (depth[k] < 0) {
                    depth[k] = d + 1;
                    q.push(k);
                }
            }
        }
        column0 += deepest + 2;
    }
    return p;
}

}  // namespace

std::vector<Point> schematic_layout(const State& s) {
    if (s.NJ <= 0) return {};
    const auto at = incidence(s);
    std::vector<Point> p(static_cast<std::size_t>(s.NJ));
    std::vector<char> placed(static_cast<std::size_t>(s.NJ) + 1, 0);
    double x_right = 0;
    for (int root = 1; root <= s.NJ; ++root) {
        if (placed[root]) continue;
        // A component after the first starts right of everything drawn.
        p[root - 1] = {root == 1 ? 0.0 : x_right + 2000.0, 0.0};
        placed[root] = 1;
        std::queue<int> q;
        q.push(root);
        while (!q.empty()) {
            const int j = q.front();
            q.pop();
            for (int n : at[j]) {
                const int k = other_end(s, n, j);
                if (placed[k]) continue;
                const double sign = s.JEND[n][1] == j ? 1.0 : -1.0;
                const double th = static_cast<double>(s.CDIR[n]);
                const double len = static_cast<double>(s.CLEN[n]);
                p[k - 1] = {p[j - 1].x + sign * len * std::cos(th), p[j - 1].y + sign * len * std::sin(th)};
                placed[k] = 1;
                q.push(k);
            }
        }
        for (int j = 1; j <= s.NJ; ++j)
            if (placed[j]) x_right = std::max(x_right, p[j - 1].x);
    }
    // Junctions on top of one another, or directions that are not numbers:
    // draw in layers instead.
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return layered(s, at);
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    const double tiny = 1e-3 * std::max(x1 - x0, y1 - y0);
    std::vector<Point> sorted = p;
    std::sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t k = i + 1; k < sorted.size() && sorted[k].x - sorted[i].x <= tiny; ++k)
            if (std::fabs(sorted[k].y - sorted[i].y) <= tiny) return layered(s, at);
    return p;
}

ProfilePath profile_path(const State& s) {
    ProfilePath path;
    if (s.NJ <= 0) return path;
    const auto at = incidence(s);
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> dist(static_cast<std::size_t>(s.NJ) + 1, inf);
    std::vector<int> prev(static_cast<std::size_t>(s.NJ) + 1, 0);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> q;
    dist[1] = 0;
    q.push({0.0, 1});
    while (!q.empty()) {
        const auto [d, j] = q.top();
        q.pop();
        if (d > dist[j]) continue;
        for (int n : at[j]) {
            const int k = other_end(s, n, j);
            const double nd = d + static_cast<double>(s.CLEN[n]);
            if (nd < dist[k]) {
                dist[k] = nd;
                prev[k] = j;
                q.push({nd, k});
            }
        }
    }
    int far = 1;
    for (int j = 1; j <= s.NJ; ++j)
        if (dist[j] < inf && dist[j] > dist[far]) far = j;
    for (int j = far; j != 0; j = prev[j]) path.junctions.push_back(j);
    std::reverse(path.junctions.begin(), path.junctions.end());
    for (int j : path.junctions) path.distance.push_back(dist[j]);
    return path;
}

}  // namespace rivnet::page
