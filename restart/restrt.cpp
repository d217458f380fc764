// The restart deck: the titles, the final time and cycle, and the network
// with its final state in the columns of the junction and channel cards, so
// that a later run can continue from it; plus its echo on the listing.
#include "restart/restart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace rivnet {
namespace {

// Columns needed to write `v` with `d` decimals (sign, digits, point).
int fixed_width_needed(real v, int d) {
    if (!std::isfinite(v)) return 0;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v));
    return n > 0 ? n : 0;
}

int int_width_needed(int v) { return static_cast<int>(std::to_string(v).size()); }

// Records 1 to 3: the two titles, then the final time in hours (five
// decimals) and the last cycle. A time or a cycle too wide for the usual
// ten and five columns is written in a field just wide enough for it, so
// that the deck stays readable: the time keeps its five decimals and the
// cycle follows it directly.
void write_titles_and_time(Run& r, int cycle) {
    static const Layout L_HEAD("(A80,/A80/F10.5,I5)");
    const State& s = r.s;
    const real hours = store(wide(s.TIME) / 3600.0f);
    const int wt = std::max(10, fixed_width_needed(hours, 5));
    const int wc = std::max(5, int_width_needed(cycle));
    std::optional<Layout> wider;
    const Layout* L = &L_HEAD;
    if (wt != 10 || wc != 5) {
        wider.emplace("(A80,/A80/F" + std::to_string(wt) + ".5,I" + std::to_string(wc) + ")");
        L = &*wider;
    }
    Writer w = r.io.write(U_RESTART, *L);
    w << std::string_view(s.TITLE1, TITLE_LEN) << std::string_view(s.TITLE2, TITLE_LEN) << hours
      << cycle;
    w.done();
}

// Junction records, in the columns of the junction card.
void write_junctions(Run& r) {
    static const Layout L_JUNC("(I5,F10.4,F10.0,F10.2,10I5)");
    const State& s = r.s;
    for (int j = 1; j <= s.NJ; ++j) {
        Writer w = r.io.write(U_RESTART, L_JUNC);
        w << j << s.HEAD[j] << s.SURF[j] << s.YBASE[j];
        for (int k = 1; k <= MAXJC; ++k) w << s.JCHAN[j][k];
        w.done();
    }
}

// Channel records, in the columns of the channel card; the direction goes
// back to degrees with the same constant the wind input used.
void write_channels(Run& r) {
    static const Layout L_CHAN("(I5,2F10.0,F10.2,F10.0,F10.3,F10.5,2I5)");
    const State& s = r.s;
    for (int n = 1; n <= s.NC; ++n) {
        const real degrees = store(wide(s.CDIR[n]) * 180.0f / 3.1416f);
        Writer w = r.io.write(U_RESTART, L_CHAN);
        w << n << s.CLEN[n] << s.WIDTH[n] << s.DEPTH[n] << degrees << s.ROUGH[n] << s.VEL[n]
          << s.JEND[n][1] << s.JEND[n][2];
        w.done();
    }
}

// The two pages of the listing that show the final junction and channel data.
void echo_on_listing(Run& r) {
    static const Layout L_JHEAD(
        "(1H1///,78(1H*)//,31X,' JUNCTION DATA FOR RESTART DECK'//78(1H*)//)");
    static const Layout L_JCOLS(
        "(' JUNCTION   INITIAL HEAD   SURFACE AREA   INPUT-OUTPUT        CHANNELS ENTERING "
        "JUNCTION'//)");
    static const Layout L_JLINE("(' ',I6,F15.4,F17.0,F11.2,I12,9I6)");
    static const Layout L_CHEAD(
        "(1H1///,78(1H*)//,31X,' CHANNEL DATA FOR RESTART DECK'//78(1H*)//)");
    static const Layout L_CLINES(
        "(97H CHANNEL   LENGTH   WIDTH     AREA    MANNING   VELOCITY   HYD RADIUS           "
        "JUNCTIONS AT ENDS//(1H ,I5,F11.0,F8.0,F10.0,F9.3,F10.5,F13.2,I18,I6))");
    const State& s = r.s;

    { Writer w = r.io.write(U_LISTING, L_JHEAD); w.done(); }
    { Writer w = r.io.write(U_LISTING, L_JCOLS); w.done(); }
    for (int j = 1; j <= s.NJ; ++j) {
        Writer w = r.io.write(U_LISTING, L_JLINE);
        w << j << s.HEAD[j] << s.SURF[j] << s.QINOUT[j];
        for (int k = 1; k <= MAXJC; ++k) w << s.JCHAN[j][k];
        w.done();
    }

    { Writer w = r.io.write(U_LISTING, L_CHEAD); w.done(); }
    Writer w = r.io.write(U_LISTING, L_CLINES);
    for (int n = 1; n <= s.NC; ++n) {
        w << n << s.CLEN[n] << s.WIDTH[n] << s.AREA[n] << s.ROUGH[n] << s.VEL[n] << s.DEPTH[n]
          << s.JEND[n][1] << s.JEND[n][2];
    }
    w.done();
}

}  // namespace

void write_restart_deck(Run& r, int cycle) {
    write_titles_and_time(r, cycle);
    write_junctions(r);
    if (r.test.restart_fault) r.test.restart_fault();
    write_channels(r);
}

void RESTRT(Run& r) {
    write_restart_deck(r, r.s.NCYC);
    echo_on_listing(r);
}

}  // namespace rivnet
