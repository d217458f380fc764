// Channel lists that disagree with the channel ends: finding the cases and
// saying what the run does with each.
#include "network/incidence.h"

#include "state/state.h"

namespace rivnet {

namespace {

std::string str(int v) { return std::to_string(v); }

}  // namespace

std::string ListCase::field() const {
    if (kind == Kind::Unlisted)
        return "channel " + str(channel) + (slot == 1 ? ", junction at one end" : ", junction at the other end");
    return "junction " + str(junction) + ", channel entering it (slot " + str(slot) + ")";
}

int ListCase::first_column() const { return kind == Kind::Unlisted ? 66 + 5 * (slot - 1) : 36 + 5 * (slot - 1); }
int ListCase::last_column() const { return first_column() + 4; }

const char* ListCase::code() const {
    switch (kind) {
    case Kind::Far: return "not-touching";
    case Kind::Unlisted: return "not-listed";
    case Kind::Twice: return "listed-twice";
    }
    return "";
}

std::string ListCase::message() const {
    const std::string n = str(channel), j = str(junction);
    const std::string imposed = "junction " + j + " is a seaward boundary, so its head is still imposed, but ";
    switch (kind) {
    case Kind::Far:
        return "channel " + n + " joins junctions " + str(end1) + " and " + str(end2) +
               ", not this one: it contributes nothing to junction " + j;
    case Kind::Unlisted:
        if (end1 == end2)
            return "channel " + n + " joins junction " + j + " to itself and the junction's card does not list it: "
                   "it contributes nothing to junction " + j;
        if (boundary)
            return "channel " + n + " ends at junction " + j + ", whose card does not list it: " + imposed +
                   "its report rows and its segment leave channel " + n + " out";
        return "channel " + n + " ends at junction " + j + ", whose card does not list it: its flow at junction " + j +
               " leaves the network (or, running the other way, enters it) without changing the junction's head; "
               "the balance file counts it";
    case Kind::Twice:
        if (boundary)
            return "channel " + n + " is listed twice at this junction: " + imposed +
                   "its report rows and its segment take channel " + n + " twice";
        return "channel " + n + " is listed twice at this junction: its flow counts twice in junction " + j +
               "'s balance, and the second count leaves (or enters) the network; the balance file counts it";
    }
    return "";
}

std::vector<ListCase> list_cases(int nj, int nc, int jfirst, const std::function<int(int, int)>& jchan,
                                 const std::function<int(int, int)>& jend) {
    std::vector<ListCase> out;
    // The channels each junction's list names, up to its first 0.
    std::vector<std::vector<int>> listed(static_cast<std::size_t>(nj) + 1);
    for (int j = 1; j <= nj; ++j) {
        std::vector<int>& mine = listed[static_cast<std::size_t>(j)];
        for (int k = 1; k <= MAXJC; ++k) {
            const int n = jchan(j, k);
            if (n == 0) break;
            if (n < 1 || n > nc) continue;
            bool twice = false;
            for (int m : mine) twice = twice || m == n;
            mine.push_back(n);
            const int a = jend(n, 1), b = jend(n, 2);
            if (a < 0 || b < 0) continue;
            const bool touches = a == j || b == j;
            if (!touches && !twice) out.push_back({ListCase::Kind::Far, j, n, a, b, k, j < jfirst});
            if (touches && twice) out.push_back({ListCase::Kind::Twice, j, n, a, b, k, j < jfirst});
        }
    }
    for (int n = 1; n <= nc; ++n) {
        const int a = jend(n, 1), b = jend(n, 2);
        if (a < 0 || b < 0) continue;
        for (int e = 1; e <= 2; ++e) {
            const int j = e == 1 ? a : b;
            if (j < 1 || j > nj || (e == 2 && a == b)) continue;
            bool found = false;
            for (int m : listed[static_cast<std::size_t>(j)]) found = found || m == n;
            if (!found) out.push_back({ListCase::Kind::Unlisted, j, n, a, b, e, j < jfirst});
        }
    }
    return out;
}

}  // namespace rivnet
