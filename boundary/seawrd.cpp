// The seaward boundary: reading the boundary group, the "DOWNSTREAM BOUNDARY
// CONDITIONS" page, and the head of every boundary junction in time.
//
// Boundary I is junction I. Each boundary keeps its own option (ITIDE) and
// table length (NDATA): a harmonic or fitted boundary is a mean head plus
// three sine and three cosine harmonics of one period; a tabulated boundary
// is a list of successive high and low waters joined by half-cosine curves,
// repeated cyclically with the span PERB of one pass.
#include <cmath>

#include "model/model.h"
#include "boundary/boundary.h"
#include "records/cards.h"
#include "run/stop_line.h"

namespace rivnet {

namespace forcing {

int start_entry(const real* times, int n, real t0) {
    int k = 0;
    for (int e = 1; e <= n; ++e)
        if (times[e] <= t0) k = e;
    return k;
}

TablePlace place_in_table(real t, const real* times, int n, real span, int& k, real& passes) {
    bool moved = false;
    while (std::isfinite(t)) {
        const real tnext = store(wide(span) * passes + times[k + 1]);
        if (!(t >= tnext)) break;
        if (k + 1 < n) {
            k = k + 1;
        } else {
            const real more = store(wide(passes) + 1);
            if (more == passes) break;   // the pass count no longer grows
            passes = more;
            k = 1;
        }
        moved = true;
    }
    return {moved, store(wide(t) - (wide(times[k]) + wide(passes) * span))};
}

void skip_title(Run& r) {
    // Title card: (20A4), 80 columns of free text.
    static const Layout L_TITLE("(20A4)");
    read_text_card(r, L_TITLE, 4);
}

int entry_line(Run& r, int entry, int count) {
    const int cards = (count + 3) / 4;
    return r.io.line(U_DECK) - (cards - 1) + (entry - 1) / 4;
}

}  // namespace forcing

namespace {


// Head change and period (twice the span) of the interval [PTRB, PTRB + 1]
// of tabulated boundary i.
void set_table_interval(State& s, int i) {
    const int k = s.PTRB[i];
    s.DHB[i] = store(wide(s.HB[i][k + 1]) - s.HB[i][k]);
    s.PERIOD[i] = store(2 * (wide(s.TB[i][k + 1]) - s.TB[i][k]));
}

// The period and the origin of harmonic or fitted boundary i, read in
// hours, in seconds for the run.
void harmonic_times_to_seconds(State& s, int i) {
    s.PERIOD[i] = hours_to_seconds(s.PERIOD[i]);
    s.TB0[i] = hours_to_seconds(s.TB0[i]);
}

// Harmonic boundary (option 1): period card "(2F10.0,I5)", the report of
// period and period count, then the coefficient card "(8F10.0)" and the
// report of the curve.
//   period card:  1-10 PERIOD (h, blank = 24)  11-20 TB0 (h)
//   coefficients: 1-10 A0, 11-40 A1..A3 (sin), 41-70 B1..B3 (cos)
void read_harmonic(Run& r, int i) {
    static constexpr const cards::Card& PERIOD = cards::card("harmonic_period");
    static constexpr const cards::Card& COEF = cards::card("harmonic_coef");
    static const Layout L_PERIODS(
        "(1H ,////41X,'DOWNSTREAM HEADS ARE SPECIFIED AT ',I3,' BOUNDARIES',//41X,'THE (TIDAL) PERIOD IS ',"
        "F7.2,' HOURS',//41X,'BEGINNING AT HOUR',F5.2,//41X,'THIS SIMULATION INCLUDES',I3,' (TIDAL) PERIODS',"
        "//41X,47(1H=))");
    static const Layout L_CURVE(
        "(1H ,/////51X,'AT DOWNSTREAM BOUNDARY',I3,//51X,'THE MEAN',' HEAD IS',F9.6,' Meters',//41X,47(1H=)"
        "/////44X,'AVERAGE INTRATIDAL',' VARIABILITY IS GIVEN BY:',//54X,'HEAD = ',F9.6,//60X,'+ ',F9.6,"
        "' * SIN(WT)',//60X,'+ ',F9.6,' * SIN(2WT)',//60X,'+ ',F9.6,' * SIN(3WT)',//60X,'+ ',F9.6,"
        "' * COS(WT)',//60X,'+ ',F9.6,' * COS(2WT)',//60X,'+ ',F9.6,' * COS(3WT)',//41X,47(1H=))");
    State& s = r.s;
    {
        cards::Values v;
        Reader rd = r.io.read(U_DECK, cards::layout(PERIOD));
        cards::read_entry(rd, PERIOD, v);
        rd.done();
        s.PERIOD[i] = v.f[cards::slot("harmonic_period", "PERIOD")];
        s.TB0[i] = v.f[cards::slot("harmonic_period", "TB0")];
    }
    s.NCOEFF = 7;
    if (s.PERIOD[i] == 0) s.PERIOD[i] = 24.0f;
    // Periods the run touches; one exceeded by less than 0.01 % is not counted.
    const int nper = trunc_int(wide(1) + (wide(s.TEND) - s.TZERO) * 0.9999f / s.PERIOD[i]);
    {
        Writer w = r.io.write(U_LISTING, L_PERIODS);
        w << s.NSEA << s.PERIOD[i] << s.TB0[i] << nper;
        w.done();
    }
    harmonic_times_to_seconds(s, i);
    s.W[i] = store(wide(6.2832f) / s.PERIOD[i]);   // from the period in seconds
    {
        cards::Values v;
        Reader rd = r.io.read(U_DECK, cards::layout(COEF));
        cards::read_entry(rd, COEF, v);
        rd.done();
        for (int k = 1; k <= s.NCOEFF; ++k) s.COEF[i][k] = v.f[cards::slot("harmonic_coef", "A0") + k - 1];
    }
    Writer w = r.io.write(U_LISTING, L_CURVE);
    w << i << s.COEF[i][1];
    for (int k = 1; k <= 7; ++k) w << s.COEF[i][k];
    w.done();
}

// Tabulated boundary (option 3): NDATA entries "(4(F5.0,1X,2F2.0,F10.0))",
// four to a card, each 20 columns: 1-5 day, 7-8 hour, 9-10 minute,
// 11-20 head (m, before YSCALE). Prints the table, then places the start of
// the run in it.
void read_table(Run& r, int i) {
    static const Layout L_TOO_MANY("('ERROR.  TOO MANY TIDAL CYCLES REQUESTED')");
    static const Layout L_TOO_FEW("('ERROR. BOUNDARY',I6,': A TABLE NEEDS AT LEAST TWO ENTRIES; IT HAS',I5)");
    static constexpr const cards::Card& ENTRIES = cards::card("table_entries");
    static const Layout L_HEADING(
        "(////49X,41(1H=),//,49X,'SUMMARY OF VARIABLE BOUNDARY      CONDITIONS',//49X,41(1H=),///50X,'DAY',"
        "12X,'TIME',12X,'HEAD(FT)'//50X,3(1H=),12X,4(1H=),12X,8(1H=))");
    static const Layout L_ENTRY("(48X,I4,12X,I2,':',I2,8X,F10.0)");
    static const Layout L_ORDER("('ERROR. BOUNDARY',I6,': TABLE TIMES DO NOT INCREASE AT ENTRY',I5)");
    static const Layout L_BEFORE(
        "(1H0//24X,'TZERO IS LESS THAN THE FIRST TIDAL CYCLE'/20X,'SPECIFY TIDAL HEIGHTS PRIOR TO TZERO AND "
        "TRY AGAIN')");
    static const Layout L_AFTER(
        "('ERROR. BOUNDARY',I6,': TABLE ENDS AT ENTRY',I5,', AT OR BEFORE THE START OF THE RUN')");
    State& s = r.s;
    const int n = s.NDATA[i];
    if (n > MAXTAB) refuse_here(r, U_DECK, L_TOO_MANY);
    if (n < 2) refuse_here(r, U_DECK, L_TOO_FEW, {i, n});
    real day[MAXTAB + 1], hour[MAXTAB + 1], minute[MAXTAB + 1];
    {
        Reader rd = r.io.read(U_DECK, cards::layout(ENTRIES));
        for (int k = 1; k <= n; ++k) {
            cards::Values v;
            cards::read_entry(rd, ENTRIES, v);
            day[k] = v.f[cards::slot("table_entries", "day")];
            hour[k] = v.f[cards::slot("table_entries", "hour")];
            minute[k] = v.f[cards::slot("table_entries", "minute")];
            s.HB[i][k] = v.f[cards::slot("table_entries", "head")];
        }
        rd.done();
    }
    r.io.write(U_LISTING, L_HEADING).done();
    for (int k = 1; k <= n; ++k) {
        s.HB[i][k] = store(wide(s.YSCALE) * s.HB[i][k]);
        Writer w = r.io.write(U_LISTING, L_ENTRY);
        w << trunc_int(day[k]) << trunc_int(hour[k]) << trunc_int(minute[k]) << s.HB[i][k];
        w.done();
    }
    // PTRB: the last entry, in card order, at or before the start of the run.
    for (int k = 1; k <= n; ++k) s.TB[i][k] = card_seconds(day[k], hour[k], minute[k]);
    s.PTRB[i] = forcing::start_entry(s.TB[i], n, s.TZSEC);
    for (int k = 2; k <= n; ++k)
        if (!(s.TB[i][k] > s.TB[i][k - 1])) refuse(r, U_DECK, forcing::entry_line(r, k, n), L_ORDER, {i, k});
    if (s.PTRB[i] == 0)
        refuse(r, U_DECK, forcing::entry_line(r, 1, n), L_BEFORE, {}, "BOUNDARY " + std::to_string(i) + ": ");
    if (s.PTRB[i] == n) refuse_here(r, U_DECK, L_AFTER, {i, n});
    set_table_interval(s, i);
    s.PERB[i] = store(wide(s.TB[i][n]) - s.TB[i][1]);
    s.NWRAP[i] = 0;
}

}  // namespace

// Reads the seaward boundary group (records/cards.tsv: "sea_count",
// "boundary", then "harmonic_period" and "harmonic_coef", "fit_period" and
// "fit_obs", or "table_entries"):
//   title card (20A4)
//   count card (4I5,9F5.0): 1-5 NSEA
//   per boundary, a boundary card (4I5,9F5.0): 1-5 ITIDE, 6-10 unused,
//     11-15 NDATA, 16-20 MAXIT, 21-25 MAXRES, 26-30 TSHIFT, 31-35 PSHIFT,
//     36-40 YSCALE; then the cards of its option.
// TZERO and TEND are still hours here; TZSEC is the start in seconds.
void SEAWRD(Run& r) {
    static constexpr const cards::Card& COUNT = cards::card("sea_count");
    static const Layout L_PAGE(
        "(1H1//1X,130(1H*),//54X,'DOWNSTREAM BOUNDARY CONDITIONS',//1X,130(1H*))");
    static const Layout L_NONE(
        "(1H ,/////48X,33(1H*),//48X,'NO DOWNSTREAM                 HEADS ARE SPECIFIED',//41X,'THE "
        "DOWNSTREAM BOUNDARY IS CONTROLLED BY OUTFLOWS',//48X,33(1H*))");
    static const Layout L_CAPACITY("('ERROR. NUMBER OF SEAWARD BOUNDARIES',' EXCEEDS MODEL CAPACITY')");
    static const Layout L_NEGATIVE(
        "('ERROR. NUMBER OF SEAWARD BOUNDARIES IS',I6,'; IT MUST NOT BE NEGATIVE')");
    static const Layout L_JUNCTIONS(
        "('ERROR. NUMBER OF SEAWARD BOUNDARIES',I6,' EXCEEDS THE NUMBER OF JUNCTIONS',I6)");
    static const Layout L_OPTION("('ERROR. BOUNDARY',I6,': OPTION',I6,' IS NOT 1, 2 OR 3')");
    State& s = r.s;
    s.NCOEFF = 0;
    forcing::skip_title(r);
    {
        cards::Values v;
        Reader rd = r.io.read(U_DECK, cards::layout(COUNT));
        cards::read_entry(rd, COUNT, v);
        rd.done();
        s.NSEA = v.i[cards::slot("sea_count", "NSEA")];
    }
    r.io.write(U_LISTING, L_PAGE).done();
    if (s.NSEA < 0) refuse_here(r, U_DECK, L_NEGATIVE, {s.NSEA});
    if (s.NSEA == 0) r.io.write(U_LISTING, L_NONE).done();
    if (s.NSEA > MAXSEA) refuse_here(r, U_DECK, L_CAPACITY);
    // Boundary I is junction I.
    if (s.NSEA > s.NJ) refuse_here(r, U_DECK, L_JUNCTIONS, {s.NSEA, s.NJ});
    for (int i = 1; i <= s.NSEA; ++i) {
        {
            static constexpr const cards::Card& CARD = cards::card("boundary");
            cards::Values v;
            Reader rd = r.io.read(U_DECK, cards::layout(CARD));
            cards::read_entry(rd, CARD, v);
            rd.done();
            s.ITIDE[i] = v.i[cards::slot("boundary", "ITIDE")];
            s.NDATA[i] = v.i[cards::slot("boundary", "NDATA")];
            s.MAXIT = v.i[cards::slot("boundary", "MAXIT")];
            s.MAXRES = v.f[cards::slot("boundary", "MAXRES")];
            s.TSHIFT = v.f[cards::slot("boundary", "TSHIFT")];
            s.PSHIFT = v.f[cards::slot("boundary", "PSHIFT")];
            s.YSCALE = v.f[cards::slot("boundary", "YSCALE")];
        }
        switch (s.ITIDE[i]) {
        case 1:
            read_harmonic(r, i);
            break;
        case 2:
            REGAN(r, i);
            harmonic_times_to_seconds(s, i);
            s.W[i] = store(wide(s.W[i]) / 3600);   // the fit's per hour, per second
            break;
        case 3:
            read_table(r, i);
            break;
        default:
            refuse_here(r, U_DECK, L_OPTION, {i, s.ITIDE[i]});
        }
    }
    s.NH = s.NCOEFF / 2;
    s.JFIRST = s.NSEA + 1;
}

namespace {

// head + c sin(j W x) (or cos), rounded to a real. The argument is exact in
// double as in extended (a small whole number times two reals), so the
// double sine or cosine, within a unit of its last place, decides the
// rounding unless the result lies that close to a rounding boundary; then
// the extended function does.
real add_harmonic_term(real head, real c, int j, real w, real x, bool cosine) {
    const double arg = static_cast<double>(j) * w * x;
    const double f = cosine ? std::cos(arg) : std::sin(arg);
    const ext sum = wide(head) + wide(c) * f;
    const ext err = std::fabs(wide(c)) * 0x1p-50L + std::fabs(sum) * 0x1p-62L;
    if (FAST_FORMS && store(sum - err) == store(sum + err)) return store(sum);
    const ext e = wide(j) * w * x;
    return store(wide(head) + wide(c) * (cosine ? std::cos(e) : std::sin(e)));
}

}  // namespace

// Head of boundary i at t seconds, by the boundary's own option.
real boundary_head(Run& r, int i, real t) {
    if (r.model && i > model_deck_boundaries(r)) return model_boundary_head(r, i, t);
    State& s = r.s;
    if (s.ITIDE[i] < 3) {
        // A0 + A1 sin(WX) + B1 cos(WX) + A2 sin(2WX) + ..., X from the origin TB0;
        // the running head is stored after each term.
        const real x = store(wide(t) - s.TB0[i]);
        real head = s.COEF[i][1];
        for (int j = 1; j <= s.NH; ++j) {
            head = add_harmonic_term(head, s.COEF[i][j + 1], j, s.W[i], x, false);
            head = add_harmonic_term(head, s.COEF[i][j + 1 + s.NH], j, s.W[i], x, true);
        }
        return head;
    }

    // Tabulated: advance until the current interval holds t. After the last
    // interval of the table the next pass begins again with [1, 2].
    const forcing::TablePlace at = forcing::place_in_table(t, s.TB[i], s.NDATA[i], s.PERB[i], s.PTRB[i], s.NWRAP[i]);
    if (at.moved) set_table_interval(s, i);
    const int k = s.PTRB[i];
    s.DTB[i] = at.elapsed;
    // Half a cosine from HB(K) (slope 0) to HB(K+1) (slope 0).
    return store(wide(s.HB[i][k]) +
                 (wide(s.DHB[i]) / 2) * (1 + std::cos(wide(6.2832f) * s.DTB[i] / s.PERIOD[i] + 3.1416f)));
}

}  // namespace rivnet
