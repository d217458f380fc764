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
#include <vector>

#include "run/refusal.h"
#include "model/model.h"
#include "structures/links.h"
#include "run/stop_line.h"
#include "records/fields.h"
#include "restart/field_form.h"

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
    const bool marked = r.model && r.model->links;
    std::optional<Layout> wider;
    const Layout* L = &L_HEAD;
    if (wt != 10 || wc != 5 || marked) {
        std::string form = "(A80,/A80/F" + std::to_string(wt) + ".5,I" + std::to_string(wc);
        if (marked) form += "," + std::to_string(40 - wt - wc) + "X,A" + std::to_string(RESTART_LINKS_MARK.size());
        wider.emplace(form + ")");
        L = &*wider;
    }
    Writer w = r.io.write(U_RESTART, *L);
    w << std::string_view(s.TITLE1, TITLE_LEN) << std::string_view(s.TITLE2, TITLE_LEN) << hours
      << cycle;
    if (marked) w << RESTART_LINKS_MARK;
    w.done();
}

// One real field of a record of the deck: its usual descriptor Fw.d, or,
// for a value that does not fit it, the value's text in another form that
// the card reader reads back from the same w columns (restart/field_form.h),
// with one note on standard error when even that loses digits.
struct RealField {
    real v;
    std::string desc;                 // "F10.4" or "A10"
    std::optional<std::string> text;  // the columns, for "A10"
};

RealField real_field(Run& r, real v, int w, int d, const std::string& what, const char* cols) {
    const std::string usual = "F" + std::to_string(w) + "." + std::to_string(d);
    if (!std::isfinite(v) || fields::fits_fixed(v, w, d)) return {v, usual, std::nullopt};
    const FieldForm f = other_field_form(v, w, d);
    if (!f.exact) {
        char value[64];
        std::snprintf(value, sizeof value, "%.9g", static_cast<double>(v));
        std::string shown = f.text;
        shown.erase(0, shown.find_first_not_of(' '));
        warn(r, "rivnet: restart deck: " + what + ", " + value + ", does not fit columns " + cols + " (" + usual +
                    ") in any form that keeps all its digits; written as " + shown + ", the closest that fits");
    }
    return {v, "A" + std::to_string(w), f.text};
}

// Writes one record: `head` and `tail` are the descriptors before and after
// the real fields, `before` and `after` the integer items around them.
void write_record(Run& r, const Layout& usual, const std::string& head, const std::vector<RealField>& reals,
                  const std::string& tail, std::initializer_list<int> before, const std::vector<int>& after) {
    bool all_usual = true;
    std::string text = "(" + head;
    for (const RealField& f : reals) {
        all_usual = all_usual && !f.text;
        text += "," + f.desc;
    }
    text += "," + tail + ")";
    std::optional<Layout> other;
    if (!all_usual) other.emplace(text);
    Writer w = r.io.write(U_RESTART, all_usual ? usual : *other);
    for (int v : before) w << v;
    for (const RealField& f : reals) {
        if (f.text) w << std::string_view(*f.text);
        else w << f.v;
    }
    for (int v : after) w << v;
    w.done();
}

// Junction records, in the columns of the junction card.
void write_junctions(Run& r) {
    static const Layout L_JUNC("(I5,F10.4,F10.0,F10.2,10I5)");
    const State& s = r.s;
    std::vector<int> chans(MAXJC);
    for (int j = 1; j <= s.NJ; ++j) {
        const std::string of = " of junction " + std::to_string(j);
        for (int k = 1; k <= MAXJC; ++k) chans[static_cast<std::size_t>(k - 1)] = s.JCHAN[j][k];
        write_record(r, L_JUNC, "I5",
                     {real_field(r, s.HEAD[j], 10, 4, "the head" + of, "6-15"),
                      real_field(r, s.SURF[j], 10, 0, "the surface area" + of, "16-25"),
                      real_field(r, s.YBASE[j], 10, 2, "the base elevation" + of, "26-35")},
                     "10I5", {j}, chans);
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
        const std::string of = " of channel " + std::to_string(n);
        write_record(r, L_CHAN, "I5",
                     {real_field(r, s.CLEN[n], 10, 0, "the length" + of, "6-15"),
                      real_field(r, s.WIDTH[n], 10, 0, "the width" + of, "16-25"),
                      real_field(r, s.DEPTH[n], 10, 2, "the depth" + of, "26-35"),
                      real_field(r, direction_degrees(s, n), 10, 0, "the direction" + of, "36-45"),
                      real_field(r, s.ROUGH[n], 10, 3, "the roughness" + of, "46-55"),
                      real_field(r, s.VEL[n], 10, 5, "the velocity" + of, "56-65")},
                     "2I5", {n}, {s.JEND[n][1], s.JEND[n][2]});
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
