// The restart deck: the titles, the final time and cycle, and the network
// with its final state in the columns of the junction and channel cards, so
// that a later run can continue from it; plus its echo on the listing.
#include "restart/restart.h"

#include "engine/refusal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "engine/refusal.h"
#include "engine/stop_line.h"
#include "records/fields.h"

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

// A final-state field of the deck, normally Fw.d: a value too wide for it
// keeps its w columns with fewer decimals, or in exponent form (Ew.4) when
// no decimal can go, so that the card layout reads it back. Values that fit
// are written as always.
std::string state_field(real v, int w, int d) {
    for (int k = d; k >= 0; --k)
        if (fields::fits_fixed(v, w, k)) return "F" + std::to_string(w) + "." + std::to_string(k);
    return "E" + std::to_string(w) + ".4";
}

// The layout of a record whose final-state fields are `fields`, each a
// descriptor in the usual layout `usual`; the usual layout itself when all
// fit (the common case, compiled once).
const Layout& record_layout(const Layout& usual, std::optional<Layout>& wider, const std::string& text) {
    if (text == usual.text()) return usual;
    wider.emplace(text);
    return *wider;
}

// Junction records, in the columns of the junction card.
void write_junctions(Run& r) {
    static const Layout L_JUNC("(I5,F10.4,F10.0,F10.2,10I5)");
    const State& s = r.s;
    for (int j = 1; j <= s.NJ; ++j) {
        std::optional<Layout> wider;
        const Layout& L =
            record_layout(L_JUNC, wider, "(I5," + state_field(s.HEAD[j], 10, 4) + ",F10.0,F10.2,10I5)");
        Writer w = r.io.write(U_RESTART, L);
        w << j << s.HEAD[j] << s.SURF[j] << s.YBASE[j];
        for (int k = 1; k <= MAXJC; ++k) w << s.JCHAN[j][k];
        w.done();
    }
}

// The direction of channel n in degrees, as the deck holds it: back from
// radians with the same constant the wind input used.
real direction_degrees(const State& s, int n) { return store(wide(s.CDIR[n]) * 180.0f / 3.1416f); }

// Channel records, in the columns of the channel card.
void write_channels(Run& r) {
    static const Layout L_CHAN("(I5,2F10.0,F10.2,F10.0,F10.3,F10.5,2I5)");
    const State& s = r.s;
    for (int n = 1; n <= s.NC; ++n) {
        const real degrees = direction_degrees(s, n);
        std::optional<Layout> wider;
        const Layout& L = record_layout(L_CHAN, wider,
                                        "(I5,2F10.0," + state_field(s.DEPTH[n], 10, 2) + ",F10.0,F10.3," +
                                            state_field(s.VEL[n], 10, 5) + ",2I5)");
        Writer w = r.io.write(U_RESTART, L);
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

void refuse_values_the_deck_cannot_hold(Run& r) {
    static const Layout L_JFIELD(
        "('ERROR. JUNCTION ',I5,': THE ',A,' DOES NOT FIT COLUMNS ',A,' OF THE RESTART DECK')");
    static const Layout L_CFIELD(
        "('ERROR. CHANNEL ',I5,': THE ',A,' DOES NOT FIT COLUMNS ',A,' OF THE RESTART DECK')");
    const State& s = r.s;
    auto refuse = [&](const Layout& l, int line, int number, std::string_view what, std::string_view cols) {
        stop_with_line(r, Exit::InputError, input_place(r, s.JCUNIT, line), l, number, what, cols);
    };
    for (int j = 1; j <= s.NJ; ++j) {
        if (!fields::fits_fixed(s.SURF[j], 10, 0))
            refuse(L_JFIELD, s.JLINE[j], j, "SURFACE AREA", "16-25 (F10.0)");
        if (!fields::fits_fixed(s.YBASE[j], 10, 2))
            refuse(L_JFIELD, s.JLINE[j], j, "BASE ELEVATION", "26-35 (F10.2)");
    }
    for (int n = 1; n <= s.NC; ++n) {
        if (!fields::fits_fixed(s.CLEN[n], 10, 0)) refuse(L_CFIELD, s.CLINE[n], n, "LENGTH", "6-15 (F10.0)");
        if (!fields::fits_fixed(s.WIDTH[n], 10, 0)) refuse(L_CFIELD, s.CLINE[n], n, "WIDTH", "16-25 (F10.0)");
        if (!fields::fits_fixed(direction_degrees(s, n), 10, 0))
            refuse(L_CFIELD, s.CLINE[n], n, "DIRECTION", "36-45 (F10.0)");
        if (!fields::fits_fixed(s.ROUGH[n], 10, 3)) refuse(L_CFIELD, s.CLINE[n], n, "ROUGHNESS", "46-55 (F10.3)");
    }
}

void write_restart_deck(Run& r, int cycle) {
    write_titles_and_time(r, cycle);
    write_junctions(r);
    between_restart_groups(r);
    write_channels(r);
}

void RESTRT(Run& r) {
    write_restart_deck(r, r.s.NCYC);
    echo_on_listing(r);
}

}  // namespace rivnet
