// The wind: reading the wind table and, once per cycle, the wind
// acceleration of every channel.
//
// Speed and direction are interpolated linearly in time between the table's
// entries and the table repeats with the span PERW of one pass. The stress
// follows the quadratic drag law on the wind relative to the moving water
// (drag coefficient 0.0026, air-to-water density ratio 0.001165), resolved
// along the channel and divided by its depth. A wind of direction D pushes
// the water towards D, in the frame of the channel directions CDIR.
#include <algorithm>
#include <cmath>

#include "boundary/boundary.h"
#include "boundary/wind_drag.h"
#include "records/cards.h"
#include "model/model.h"

namespace rivnet {

namespace {

// Slopes of speed and direction over the interval [IWIND, IWIND + 1].
void set_wind_interval(State& s) {
    const int k = s.IWIND;
    s.DSPD = store((wide(s.WSPD[k + 1]) - s.WSPD[k]) / (wide(s.TWIND[k + 1]) - s.TWIND[k]));
    s.DDIR = store((wide(s.WDIR[k + 1]) - s.WDIR[k]) / (wide(s.TWIND[k + 1]) - s.TWIND[k]));
}

// Input call: reads the wind group (records/cards.tsv: "wind_count",
// "wind_entries")
//   title card (20A4)
//   count card (I5): 1-5 NWIND (0 or negative: no wind)
//   NWIND entries (4(F5.0,1X,2F2.0,F5.0,F5.0)), four to a card, 20 columns
//     each: 1-5 day, 7-8 hour, 9-10 minute, 11-15 speed (m/s),
//     16-20 direction (degrees)
// prints the wind summary, turns the channel directions into radians and
// places the start of the run in the table.
void read_wind(Run& r) {
    static constexpr const cards::Card& COUNT = cards::card("wind_count");
    static constexpr const cards::Card& ENTRIES = cards::card("wind_entries");
    static const Layout L_CAPACITY("('ERROR. NUMBER OF WIND DATA POINTS',' EXCEEDS MODEL CAPACITY')");
    static const Layout L_HEADING(
        "(1H1,//1X,130(1H*),//,55X,'SUMMARY OF WIND CONDITIONS',//1X,130(1H*),///40X,'DAY',10X,'TIME',8X,"
        "'WIND SPEED',8X,'WIND DIRECTION'//40X,57(1H=)///)");
    static const Layout L_ENTRY("(40X,I4,8X,I2,':',I2,9X,F5.0,15X,F5.0)");
    static const Layout L_ORDER("('ERROR. WIND TABLE TIMES DO NOT INCREASE AT ENTRY',I5)");
    static const Layout L_BEFORE(
        "(1H0//24X,'TZERO IS LESS THAN THE FIRST WIND ENTRY'/20X,'SPECIFY WIND DATA PRIOR TO TZERO AND TRY "
        "AGAIN')");
    static const Layout L_AFTER("('ERROR. WIND TABLE ENDS AT ENTRY',I5,', AT OR BEFORE THE START OF THE RUN')");
    State& s = r.s;
    s.WFLAG = 1;
    forcing::skip_title(r);
    {
        cards::Values v;
        Reader rd = r.io.read(U_DECK, cards::layout(COUNT));
        cards::read_entry(rd, COUNT, v);
        rd.done();
        s.NWIND = v.i[cards::slot("wind_count", "NWIND")];
    }
    if (s.NWIND > MAXWIND) refuse_here(r, U_DECK, L_CAPACITY);
    for (int n = 1; n <= s.NC; ++n) s.CDIR[n] = store(wide(s.CDIR[n]) * 3.1416f / 180);
    if (s.NWIND <= 0) {
        for (int n = 1; n <= s.NC; ++n) s.WINDT[n] = 0;
        return;
    }

    real day[MAXWIND + 1], hour[MAXWIND + 1], minute[MAXWIND + 1];
    {
        Reader rd = r.io.read(U_DECK, cards::layout(ENTRIES));
        for (int k = 1; k <= s.NWIND; ++k) {
            cards::Values v;
            cards::read_entry(rd, ENTRIES, v);
            day[k] = v.f[cards::slot("wind_entries", "day")];
            hour[k] = v.f[cards::slot("wind_entries", "hour")];
            minute[k] = v.f[cards::slot("wind_entries", "minute")];
            s.WSPD[k] = v.f[cards::slot("wind_entries", "speed")];
            s.WDIR[k] = v.f[cards::slot("wind_entries", "direction")];
        }
        rd.done();
    }
    const int entries_read = s.NWIND;
    if (s.NWIND == 1) {
        // A single entry is a constant wind until day 3650.
        s.NWIND = 2;
        day[2] = 3650;
        hour[2] = 0;
        minute[2] = 0;
        s.WSPD[2] = s.WSPD[1];
        s.WDIR[2] = s.WDIR[1];
    }
    r.io.write(U_LISTING, L_HEADING).done();
    for (int k = 1; k <= s.NWIND; ++k) {
        Writer w = r.io.write(U_LISTING, L_ENTRY);
        w << trunc_int(day[k]) << trunc_int(hour[k]) << trunc_int(minute[k]) << s.WSPD[k] << s.WDIR[k];
        w.done();
    }

    // IWIND: the last entry, in card order, at or before the start of the run.
    for (int k = 1; k <= s.NWIND; ++k) s.TWIND[k] = card_seconds(day[k], hour[k], minute[k]);
    s.IWIND = forcing::start_entry(s.TWIND, s.NWIND, s.TZSEC);
    for (int k = 2; k <= s.NWIND; ++k) {
        if (!(s.TWIND[k] > s.TWIND[k - 1]))
            refuse(r, U_DECK, forcing::entry_line(r, std::min(k, entries_read), entries_read), L_ORDER, {k});
    }
    if (s.IWIND == 0) {
        refuse(r, U_DECK, forcing::entry_line(r, 1, entries_read), L_BEFORE, {});
    }
    if (s.IWIND == s.NWIND) refuse_here(r, U_DECK, L_AFTER, {s.NWIND});
    set_wind_interval(s);
    s.NWRAPW = 0;
    s.PERW = store(wide(s.TWIND[s.NWIND]) - s.TWIND[1]);
}

// WINDT of every channel by the fast form, with no branch (built for AVX2
// where the processor has it); REDO(N) is set where the form gave up.
__attribute__((target_clones("avx2", "default"))) void wind_lanes(
    WindNow now, int nc, const real* __restrict theta, const double* __restrict sin_t,
    const double* __restrict cos_t, const real* __restrict vel, const real* __restrict depth,
    real* __restrict windt, unsigned char* __restrict redo) {
    for (int n = 1; n <= nc; ++n) {
        const real v_q = vel[n];
        const real v = v_q == 0 ? 1.0E-6f : v_q;
        bool ok = true;
        windt[n] = wind_drag_fast(now, theta[n], sin_t[n], cos_t[n], v_q, v, depth[n], ok);
        redo[n] = !ok;
    }
}

// Evaluation call: WINDT of every channel at TIME, from the wind at TIME and
// the channel's current velocity and depth. A model description's wind
// series (model/model.h) takes the place of the table.
void evaluate_wind(Run& r) {
    State& s = r.s;
    real speed = 0, dir = 0;
    if (!(r.model && model_wind(r, s.TIME, speed, dir))) {
        if (s.NWIND <= 0) return;
        const real t = s.TIME;
        const forcing::TablePlace at = forcing::place_in_table(t, s.TWIND, s.NWIND, s.PERW, s.IWIND, s.NWRAPW);
        if (at.moved) set_wind_interval(s);
        const int k = s.IWIND;
        const real tel = at.elapsed;
        speed = store(wide(s.WSPD[k]) + wide(tel) * s.DSPD);
        dir = store((wide(s.WDIR[k]) + wide(tel) * s.DDIR) * 3.1416f / 180);
    }

    const WindNow now = wind_now(speed, dir);
    StepLanes& w = s.lanes;
    w.size_for(s.NC);
    for (int n = 1; n <= s.NC; ++n) {
        const real theta = s.CDIR[n];
        if (!(s.cdir_cached[n] == theta)) {
            s.cdir_sin[n] = std::sin(wide(theta));
            s.cdir_cos[n] = std::cos(wide(theta));
            s.cdir_cached[n] = theta;
        }
        if (!(w.dir_of[n] == theta)) {
            w.sin_dir[n] = static_cast<double>(s.cdir_sin[n]);
            w.cos_dir[n] = static_cast<double>(s.cdir_cos[n]);
            w.dir_of[n] = theta;
        }
    }
    wind_lanes(now, s.NC, &s.CDIR[0], w.sin_dir.data(), w.cos_dir.data(), &s.VEL[0], &s.DEPTH[0],
               &s.WINDT[0], w.redo.data());
    for (int n = 1; n <= s.NC; ++n) {
        if (!w.redo[n]) continue;
        const real v_q = s.VEL[n];
        const real v = v_q == 0 ? 1.0E-6f : v_q;
        s.WINDT[n] = wind_drag(now, s.CDIR[n], s.cdir_sin[n], s.cdir_cos[n], v_q, v, s.DEPTH[n]);
    }
    // Keeps the two components of the relative wind from both being zero;
    // the square of the relative speed keeps the velocity as it was.
    for (int n = 1; n <= s.NC; ++n)
        if (s.VEL[n] == 0) s.VEL[n] = 1.0E-6f;
}

}  // namespace

void WIND(Run& r) {
    if (r.s.WFLAG == 0)
        read_wind(r);
    else
        evaluate_wind(r);
}

}  // namespace rivnet
