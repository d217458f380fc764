// The seaward boundary and wind groups as the check reads them, the
// set-up's refusals of a network the step cannot integrate, and the whole
// walk of the deck. The rules are the run's (boundary/seawrd.cpp,
// boundary/regan.cpp, boundary/wind.cpp, hydraulics/rivnet.cpp).
#include <cmath>

#include "check/reader.h"
#include "state/state.h"

namespace rivnet::check {

using cards::slot;

namespace {

real card_seconds(real day, real hour, real minute) {
    return store((wide(day) - 1) * 86400 + wide(hour) * 3600 + wide(minute) * 60);
}

std::string bname(int i) { return "boundary " + std::to_string(i); }

bool all_ok(const TableEntry& e) { return e.day.ok && e.hour.ok && e.minute.ok; }

// Day, hour, minute and head of the entries of a fit or a table (the two
// cards have the same fields).
std::vector<TableEntry> head_entries(const std::vector<CardVals>& in) {
    static_assert(slot("fit_obs", "head") == slot("table_entries", "head") &&
                  slot("fit_obs", "minute") == slot("table_entries", "minute"));
    std::vector<TableEntry> out;
    for (const CardVals& v : in)
        out.push_back({v.f[slot("fit_obs", "day")], v.f[slot("fit_obs", "hour")], v.f[slot("fit_obs", "minute")],
                       v.f[slot("fit_obs", "head")]});
    return out;
}

}  // namespace

// Seaward boundary group: title card (20A4); count card (4I5,9F5.0), 1-5
// NSEA; per boundary a boundary card (4I5,9F5.0): 1-5 ITIDE, 6-10 unused,
// 11-15 NDATA, 16-20 MAXIT, 21-25 MAXRES, 26-30 TSHIFT, 31-35 PSHIFT,
// 36-40 YSCALE; then the cards of its option.
bool Reader::boundaries() {
    CardFile& f = d_.deck;
    if (!take(f, "seaward-boundary title card", "(20A4)")) return false;
    CardVals v;
    if (!card(f, cards::card("sea_count"), "seaward-boundary count card", "seaward boundaries, ", v)) return false;
    d_.NSEA = v.i[slot("sea_count", "NSEA")];
    if (!d_.NSEA.ok) {
        cannot_go_on("the number of seaward boundaries (NSEA) is unknown");
        return false;
    }
    const int nsea = d_.NSEA.v;
    if (nsea < 0)
        refuse(d_.NSEA, "ERROR. NUMBER OF SEAWARD BOUNDARIES IS" + ifield(6, nsea) + "; IT MUST NOT BE NEGATIVE",
               "nsea");
    if (nsea > MAXSEA)
        refuse(d_.NSEA, "ERROR. NUMBER OF SEAWARD BOUNDARIES EXCEEDS MODEL CAPACITY", "capacity");
    else if (nsea > 0 && d_.NJ.ok && nsea > d_.NJ.v)
        refuse(d_.NSEA,
               "ERROR. NUMBER OF SEAWARD BOUNDARIES" + ifield(6, nsea) + " EXCEEDS THE NUMBER OF JUNCTIONS" +
                   ifield(6, d_.NJ.v),
               "nsea");
    for (int i = 1; i <= nsea; ++i) {
        const std::string n = bname(i) + ", ";
        if (!card(f, cards::card("boundary"), "boundary card " + std::to_string(i), n, v)) return false;
        Boundary b;
        b.card_line = static_cast<int>(f.next);
        b.itide = v.i[slot("boundary", "ITIDE")];
        b.unused = v.i[slot("boundary", "unused")];
        b.ndata = v.i[slot("boundary", "NDATA")];
        b.maxit = v.i[slot("boundary", "MAXIT")];
        b.maxres = v.f[slot("boundary", "MAXRES")];
        b.tshift = v.f[slot("boundary", "TSHIFT")];
        b.pshift = v.f[slot("boundary", "PSHIFT")];
        b.yscale = v.f[slot("boundary", "YSCALE")];
        if (!b.itide.ok) {
            cannot_go_on("the option (ITIDE) of " + bname(i) + " is unknown, and with it the cards that follow");
            return false;
        }
        bool go_on = true;
        switch (b.itide.v) {
        case 1: {
            // Period card (2F10.0,I5): 1-10 PERIOD (h, blank = 24), 11-20 TB0 (h);
            // coefficient card (8F10.0): A0, A1..A3 (sine), B1..B3 (cosine).
            if (!card(f, cards::card("harmonic_period"), "period card of " + bname(i), n, v)) return false;
            b.period = v.f[slot("harmonic_period", "PERIOD")];
            b.tb0 = v.f[slot("harmonic_period", "TB0")];
            if (!card(f, cards::card("harmonic_coef"), "coefficient card of " + bname(i), n, v)) return false;
            for (int k = 1; k <= 7; ++k) b.coef[k] = v.f[slot("harmonic_coef", "A0") + k - 1];
            break;
        }
        case 2: go_on = boundary_fit(b, i); break;
        case 3: go_on = boundary_table(b, i); break;
        default:
            refuse(b.itide,
                   "ERROR. BOUNDARY" + ifield(6, i) + ": OPTION" + ifield(6, b.itide.v) + " IS NOT 1, 2 OR 3", "option");
        }
        d_.boundaries.push_back(b);
        if (!go_on) return false;
    }
    return true;
}

// A fitted boundary: period card (2F10.0), 1-10 PERIOD (h), 11-20 TB0 (h);
// NDATA observations, four a card: day, hour, minute, head (m).
bool Reader::boundary_fit(Boundary& b, int i) {
    CardFile& f = d_.deck;
    const std::string n = bname(i) + ", ";
    const int nd = b.ndata.ok ? b.ndata.v : 0;
    if (!b.ndata.ok) {
        cannot_go_on("the number of observations (NDATA) of " + bname(i) + " is unknown");
        return false;
    }
    if (nd < 1 || nd > MAXTAB)
        refuse(b.ndata, n + "NDATA (observations)",
               "ERROR. BOUNDARY" + ifield(6, i) + ": NUMBER OF OBSERVATIONS" + ifield(6, nd) + " IS OUTSIDE 1 TO 100",
               "observations");
    CardVals v;
    if (!card(f, cards::card("fit_period"), "period card of " + bname(i), n, v)) return false;
    b.period = v.f[slot("fit_period", "PERIOD")];
    b.tb0 = v.f[slot("fit_period", "TB0")];
    if (b.period.ok && b.period.v == 0)
        refuse(b.period,
               "ERROR. BOUNDARY" + ifield(6, i) + ": THE PERIOD OF THE FIT IS ZERO", "fit-period");
    b.entries = head_entries(entries(f, nd, cards::card("fit_obs"), n + "observation card", n + "observation"));
    if (stopped_) return false;

    // The normal equations' diagonal, formed as the fit forms it: a zero
    // term (all basis values zero) leaves the fit without a solution.
    bool ok = nd >= 1 && nd <= MAXTAB && b.period.ok && b.period.v != 0 && b.tshift.ok && b.pshift.ok;
    for (const TableEntry& e : b.entries) ok = ok && all_ok(e);
    if (!ok) return true;
    const real w = store(wide(6.2832f) / b.period.v);
    real sxx[8] = {};
    for (const TableEntry& e : b.entries) {
        real t = store((wide(e.day.v) - 1) * 24 + e.hour.v + wide(e.minute.v) / 60);
        t = store(wide(t) + b.tshift.v);
        real fk[8];
        fk[1] = 1;
        for (int k = 2; k <= 7; ++k)
            fk[k] = k < 5 ? store(std::sin(wide(k - 1) * w * t + b.pshift.v))
                          : store(std::cos(wide(k - 4) * w * t + b.pshift.v));
        for (int k = 1; k <= 7; ++k) sxx[k] = store(wide(sxx[k]) + wide(fk[k]) * fk[k]);
    }
    for (int j = 1; j <= 7; ++j)
        if (sxx[j] == 0) {
            // All the observations together: the refusal names the deck only.
            refuse_line(*b.entries.back().day.file, 0, 0, 0, n + "observations",
                   "ERROR. BOUNDARY" + ifield(6, i) + ": NORMAL EQUATIONS HAVE A ZERO DIAGONAL TERM IN ROW" +
                       ifield(5, j),
                   "fit-singular");
            break;
        }
    return true;
}

// A tabulated boundary: NDATA entries, four a card: day, hour, minute, head
// (m, before YSCALE), successive high and low waters.
bool Reader::boundary_table(Boundary& b, int i) {
    CardFile& f = d_.deck;
    const std::string n = bname(i) + ", ";
    if (!b.ndata.ok) {
        cannot_go_on("the number of table entries (NDATA) of " + bname(i) + " is unknown");
        return false;
    }
    const int nd = b.ndata.v;
    if (nd > MAXTAB)
        refuse(b.ndata, n + "NDATA (table entries)", "ERROR.  TOO MANY TIDAL CYCLES REQUESTED", "capacity");
    else if (nd < 2)
        refuse(b.ndata, n + "NDATA (table entries)",
               "ERROR. BOUNDARY" + ifield(6, i) + ": A TABLE NEEDS AT LEAST TWO ENTRIES; IT HAS" + ifield(5, nd),
               "table-length");
    b.entries = head_entries(entries(f, nd, cards::card("table_entries"), n + "table entry card", n + "table entry"));
    if (stopped_) return false;
    if (nd < 2 || nd > MAXTAB || !d_.times_ok) return true;
    for (const TableEntry& e : b.entries)
        if (!all_ok(e)) return true;
    std::vector<real> tb(static_cast<std::size_t>(nd) + 1);
    int ptrb = 0;
    for (int k = 1; k <= nd; ++k) {
        const TableEntry& e = b.entries[static_cast<std::size_t>(k - 1)];
        tb[k] = card_seconds(e.day.v, e.hour.v, e.minute.v);
        if (tb[k] <= d_.TZSEC) ptrb = k;
    }
    for (int k = 2; k <= nd; ++k)
        if (!(tb[k] > tb[k - 1])) {
            const TableEntry& e = b.entries[static_cast<std::size_t>(k - 1)];
            refuse(e.day, n + "table entry " + std::to_string(k),
                   "ERROR. BOUNDARY" + ifield(6, i) + ": TABLE TIMES DO NOT INCREASE AT ENTRY" + ifield(5, k),
                   "table-order");
            return true;
        }
    const TableEntry& last = b.entries.back();
    if (ptrb == 0)
        refuse(b.entries.front().day, n + "table entry 1",
               "BOUNDARY " + std::to_string(i) +
                   ": TZERO IS LESS THAN THE FIRST TIDAL CYCLE; SPECIFY TIDAL HEIGHTS PRIOR TO TZERO AND TRY AGAIN",
               "table-start");
    else if (ptrb == nd)
        refuse(last.day, n + "table entry " + std::to_string(nd),
               "ERROR. BOUNDARY" + ifield(6, i) + ": TABLE ENDS AT ENTRY" + ifield(5, nd) +
                   ", AT OR BEFORE THE START OF THE RUN",
               "table-end");
    return true;
}

// Wind group: title card (20A4); count card (I5), 1-5 NWIND; NWIND
// entries, four a card: day, hour, minute, speed (m/s, 11-15), direction
// (degrees, 16-20).
bool Reader::wind() {
    CardFile& f = d_.deck;
    if (!take(f, "wind title card", "(20A4)")) return false;
    CardVals v;
    if (!card(f, cards::card("wind_count"), "wind count card", "wind, ", v)) return false;
    d_.NWIND = v.i[slot("wind_count", "NWIND")];
    if (!d_.NWIND.ok) {
        cannot_go_on("the number of wind entries (NWIND) is unknown");
        return false;
    }
    const int nw = d_.NWIND.v;
    if (nw > MAXWIND) refuse(d_.NWIND, "ERROR. NUMBER OF WIND DATA POINTS EXCEEDS MODEL CAPACITY", "capacity");
    if (nw <= 0) return true;
    for (const CardVals& e : entries(f, nw, cards::card("wind_entries"), "wind card", "wind entry"))
        d_.wind.push_back({e.f[slot("wind_entries", "day")], e.f[slot("wind_entries", "hour")],
                           e.f[slot("wind_entries", "minute")], e.f[slot("wind_entries", "speed")],
                           e.f[slot("wind_entries", "direction")]});
    if (stopped_) return false;
    if (nw > MAXWIND || !d_.times_ok) return true;
    for (const WindEntry& w : d_.wind)
        if (!w.day.ok || !w.hour.ok || !w.minute.ok) return true;
    std::vector<real> tw;
    for (const WindEntry& w : d_.wind) tw.push_back(card_seconds(w.day.v, w.hour.v, w.minute.v));
    if (nw == 1) tw.push_back(card_seconds(3650, 0, 0));   // a single entry holds until day 3650
    int iwind = 0;
    for (std::size_t j = 0; j < tw.size(); ++j)
        if (tw[j] <= d_.TZSEC) iwind = static_cast<int>(j + 1);
    for (std::size_t j = 1; j < tw.size(); ++j)
        if (!(tw[j] > tw[j - 1])) {
            const WindEntry& w = d_.wind[std::min(j, d_.wind.size() - 1)];
            refuse(w.day, "wind entry " + std::to_string(j + 1),
                   "ERROR. WIND TABLE TIMES DO NOT INCREASE AT ENTRY" + ifield(5, static_cast<int>(j + 1)),
                   "wind-order");
            return true;
        }
    if (iwind == 0)
        refuse(d_.wind.front().day, "wind entry 1",
               "TZERO IS LESS THAN THE FIRST WIND ENTRY; SPECIFY WIND DATA PRIOR TO TZERO AND TRY AGAIN", "wind-start");
    else if (iwind == static_cast<int>(tw.size()))
        refuse(d_.wind.back().day, "wind entry " + std::to_string(tw.size()),
               "ERROR. WIND TABLE ENDS AT ENTRY" + ifield(5, static_cast<int>(tw.size())) +
                   ", AT OR BEFORE THE START OF THE RUN",
               "wind-end");
    return true;
}

// The set-up refuses a continuity junction without a positive surface area,
// a channel whose length or width is zero or less, a variable flow that ends
// at cycle 0 or before and, strict, a junction and a channel that disagree
// about their meeting (otherwise a warning, check/advice.cpp).
void Reader::set_up() {
    if (!d_.network_ok) return;
    const int jfirst = (d_.NSEA.ok ? d_.NSEA.v : 0) + 1;
    for (std::size_t j = 0; j < d_.junctions.size(); ++j) {
        const Junction& c = d_.junctions[j];
        const int jn = static_cast<int>(j + 1);
        if (jn >= jfirst && c.surf.ok && !(c.surf.v > 0.0f))
            refuse(c.surf,
                   "ERROR. JUNCTION " + ifield(5, jn) + " HAS A SURFACE AREA OF ZERO OR LESS", "surface");
        for (int k = 1; d_.strict && k <= MAXJC && c.chan[k].ok && c.chan[k].v != 0; ++k) {
            const int n = c.chan[k].v;
            if (n < 1 || n > static_cast<int>(d_.channels.size())) continue;
            const Channel& ch = d_.channels[static_cast<std::size_t>(n - 1)];
            if (ch.end[1].ok && ch.end[2].ok && ch.end[1].v != jn && ch.end[2].v != jn)
                refuse(c.chan[k],
                       "ERROR. JUNCTION " + ifield(5, jn) + " LISTS CHANNEL " + ifield(5, n) +
                           ", WHOSE ENDS ARE JUNCTIONS " + ifield(5, ch.end[1].v) + " AND " + ifield(5, ch.end[2].v),
                       "not-an-end");
        }
    }
    // A channel whose end junction does not list it (the run walks each
    // junction's list up to its first 0).
    for (std::size_t k = 0; d_.strict && k < d_.channels.size(); ++k) {
        const Channel& ch = d_.channels[k];
        const int n = static_cast<int>(k + 1);
        for (int e = 1; e <= 2; ++e) {
            const Val<int>& end = ch.end[e];
            if (!end.ok || end.v < 1 || end.v > static_cast<int>(d_.junctions.size())) continue;
            const Junction& jc = d_.junctions[static_cast<std::size_t>(end.v - 1)];
            bool listed = false;
            for (int m = 1; m <= MAXJC && jc.chan[m].ok && jc.chan[m].v != 0; ++m) listed = listed || jc.chan[m].v == n;
            if (!listed && ch.end[1].ok && ch.end[2].ok)
                refuse(end,
                       "ERROR. CHANNEL " + ifield(5, n) + " WITH ENDS AT JUNCTIONS " + ifield(5, ch.end[1].v) + " AND " +
                           ifield(5, ch.end[2].v) + " IS NOT LISTED BY JUNCTION " + ifield(5, end.v),
                       "unlisted-end");
        }
    }
    for (std::size_t k = 0; k < d_.channels.size(); ++k) {
        const Channel& c = d_.channels[k];
        const int n = static_cast<int>(k + 1);
        if (c.len.ok && !(c.len.v > 0.0f))
            refuse(c.len, "ERROR. CHANNEL " + ifield(5, n) + " HAS A LENGTH OF ZERO OR LESS", "length");
        if (c.width.ok && !(c.width.v > 0.0f))
            refuse(c.width, "ERROR. CHANNEL " + ifield(5, n) + " HAS A WIDTH OF ZERO OR LESS", "width");
    }
    for (std::size_t k = 0; k < d_.vflows.size(); ++k) {
        const VarFlow& v = d_.vflows[k];
        if (v.points.v < 2 || v.points.v > MAXPVF || v.pts.empty() || !v.pts.back().cycle_ok) continue;
        if (v.pts.back().cycle <= 0)
            refuse(v.pts.back().day, "variable flow " + std::to_string(k + 1) + ", point " + std::to_string(v.pts.size()),
                   "ERROR. VARIABLE FLOW " + ifield(5, static_cast<int>(k + 1)) +
                       " ENDS AT CYCLE 0 OR BEFORE; ITS TABLE CANNOT REPEAT",
                   "flow-end");
    }
}

void Reader::read_all(const std::string& restart_from) {
    if (!head()) return;
    if (d_.restart_run && !restart_head(restart_from)) return;
    if (!network() || !flows() || !boundaries() || !wind()) return;
    d_.read_to_end = true;
    set_up();
    // Cards after the wind group are never read.
    for (std::size_t k = d_.deck.next; k < d_.deck.lines.size(); ++k)
        if (d_.deck.lines[k].find_first_not_of(' ') != std::string::npos) {
            warn_line(d_.deck, static_cast<int>(k + 1), 0, 0, "",
                      std::to_string(d_.deck.lines.size() - k) +
                          " line(s) after the wind group are not read by the run",
                      "extra-lines");
            break;
        }
}

}  // namespace rivnet::check
