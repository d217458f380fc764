// The harmonic least-squares fit of a seaward boundary to observed heads.
//
// The seven-term curve A0 + A1..A3 sin(kWT+P) + B1..B3 cos(kWT+P) is fitted
// by forming the normal equations (every sum stored as a 32-bit value after
// each addition) and solving them by Gauss-Seidel sweeps from zero, limited
// by MAXIT sweeps and the tolerance MAXRES on the largest change of a sweep.
// The data, the normal equations, the solution and the residuals are
// reported on the listing; the coefficients go to the boundary's COEF.
#include <cmath>

#include "boundary/boundary.h"
#include "records/cards.h"

namespace rivnet {

namespace {

constexpr int NTERMS = 7;   // coefficients of the curve

// The basis functions at time t (h): 1, sin(kWt+P), cos(kWt+P), k = 1..3,
// each argument formed as ((k * W) * t) + P.
void basis(real w, real p, real t, real (&f)[NTERMS + 1]) {
    constexpr int ns = NTERMS / 2 + 1;
    f[1] = 1;
    for (int k = 2; k <= NTERMS; ++k) {
        if (k < ns + 1)
            f[k] = store(std::sin(wide(k - 1) * w * t + p));
        else
            f[k] = store(std::cos(wide(k - ns) * w * t + p));
    }
}

// The observations of one fit: times (h) and heads (m), 1..n.
struct Observations {
    int n = 0;
    real t[MAXTAB + 1], y[MAXTAB + 1];
};

// The normal equations of the fit: SXX(J,K) and SXY(J).
struct NormalEquations {
    real sxx[NTERMS + 1][NTERMS + 1] = {}, sxy[NTERMS + 1] = {};
};

// Period card (2F10.0): 1-10 PERIOD (h), 11-20 TB0 (h); then NDATA
// observations (4(F5.0,1X,2F2.0,F10.0)), four to a card, 20 columns each:
// 1-5 day, 7-8 hour, 9-10 minute, 11-20 head (m). The heads are kept in HB.
Observations read_fit_cards(Run& r, int i) {
    static constexpr const cards::Card& PERIOD = cards::card("fit_period");
    static constexpr const cards::Card& OBS = cards::card("fit_obs");
    static const Layout L_COUNT("('ERROR. BOUNDARY',I6,': NUMBER OF OBSERVATIONS',I6,' IS OUTSIDE 1 TO 100')");
    static const Layout L_NOPERIOD("('ERROR. BOUNDARY',I6,': THE PERIOD OF THE FIT IS ZERO')");
    State& s = r.s;
    Observations obs;
    obs.n = s.NDATA[i];
    if (obs.n < 1 || obs.n > MAXTAB) refuse_here(r, U_DECK, L_COUNT, {i, obs.n});
    {
        cards::Values v;
        Reader rd = r.io.read(U_DECK, cards::layout(PERIOD));
        cards::read_entry(rd, PERIOD, v);
        rd.done();
        s.PERIOD[i] = v.f[cards::slot("fit_period", "PERIOD")];
        s.TB0[i] = v.f[cards::slot("fit_period", "TB0")];
    }
    if (s.PERIOD[i] == 0) refuse_here(r, U_DECK, L_NOPERIOD, {i});
    real day[MAXTAB + 1], hour[MAXTAB + 1], minute[MAXTAB + 1];
    Reader rd = r.io.read(U_DECK, cards::layout(OBS));
    for (int l = 1; l <= obs.n; ++l) {
        cards::Values v;
        cards::read_entry(rd, OBS, v);
        day[l] = v.f[cards::slot("fit_obs", "day")];
        hour[l] = v.f[cards::slot("fit_obs", "hour")];
        minute[l] = v.f[cards::slot("fit_obs", "minute")];
        s.HB[i][l] = v.f[cards::slot("fit_obs", "head")];
    }
    rd.done();
    for (int l = 1; l <= obs.n; ++l) {
        obs.t[l] = card_hours(day[l], hour[l], minute[l]);
        obs.y[l] = s.HB[i][l];
    }
    return obs;
}

// The fit's parameters and the data as read; then the data are shifted by
// TSHIFT and scaled by YSCALE.
void report_fit_input(Run& r, int i, Observations& obs) {
    static const Layout L_INPUT(
        "(1H ///,48X,'LEAST SQUARES CURVE FITTING',/////,38X,'NUMBER OF DATA POINTS',10X,'NUMBER OF "
        "COEFFICIENTS',/45X,'(NDATA)',24X,'(NCOEFF)'//,47X,I3,28X,I3,/////,38X,'TIDAL PERIOD (HOURS)',11X,"
        "'OMEGA (2*PI/PERIOD)',/44X,'(PERIOD)',23X,'(W)',//,47X,F5.2,23X,F7.4,/////,38X,'MAXIMUM NUMBER OF',"
        "14X,'MAXIMUM RESIDUAL',/38X,'ITERATIONS ALLOWED',17X,'ALLOWED',//,44X,I4,26X,F6.4,/////,41X,'TIME "
        "SHIFT',18X,'PHASE ANGLE SHIFT',/42X,'(TSHIFT)',23X,'(PSHIFT)',//,43X,F5.2,26X,F5.2/////57X,'SCALE "
        "FACTOR',/59X,'(YSCALE)',//56X,F10.4)");
    static const Layout L_DATA_HEAD(
        "(1H1//1X,30(1H*),'   SUMMARY OF INPUT DATA   ',30(1H*),//,20X,'OBSERVATION NO.',12X,'TIME',12X,"
        "'VALUE',/,15X,60(1H-)/)");
    static const Layout L_DATA("(1H ,23X,I3,18X,F6.2,10X,F7.3)");
    State& s = r.s;
    {
        Writer w = r.io.write(U_LISTING, L_INPUT);
        w << obs.n << s.NCOEFF << s.PERIOD[i] << s.W[i] << s.MAXIT << s.MAXRES << s.TSHIFT << s.PSHIFT
          << s.YSCALE;
        w.done();
    }
    r.io.write(U_LISTING, L_DATA_HEAD).done();
    for (int l = 1; l <= obs.n; ++l) {
        Writer w = r.io.write(U_LISTING, L_DATA);
        w << l << obs.t[l] << obs.y[l];
        w.done();
        obs.t[l] = store(wide(obs.t[l]) + s.TSHIFT);
        obs.y[l] = store(wide(s.YSCALE) * obs.y[l]);
    }
}

// Sums of products of the basis functions with each other and with the
// heads, each sum stored after every addition; reported, then refused when
// a diagonal term is zero.
NormalEquations normal_equations(Run& r, int i, const Observations& obs) {
    static const Layout L_NORMAL_HEAD(
        "(1H1///,75X,13(1H-),/6X,'!   -----------   !',50X,'SIGMA XX(K,J)',/6X,'!   SIGMA XY(J)   !',50X,"
        "13(1H-),/3X,'J  !   -----------   !',/6X,'!',17X,'! K =     1',14X,'2',14X,'3',14X,'4',14X,'5',"
        "14X,'6',14X,'7',/6X,'!',17(1H-),'!',105(1H-),/6X,'!',17X,'!')");
    static const Layout L_NORMAL_ROW("(1H ,1X,I2,2X,'!',4X,F10.6,3X,'!',7(5X,F10.6),/6X,'!',17X,'!')");
    static const Layout L_SINGULAR(
        "('ERROR. BOUNDARY',I6,': NORMAL EQUATIONS HAVE A ZERO DIAGONAL TERM IN ROW',I5)");
    const State& s = r.s;
    NormalEquations eq;
    real f[NTERMS + 1];
    for (int l = 1; l <= obs.n; ++l) {
        basis(s.W[i], s.PSHIFT, obs.t[l], f);
        for (int k = 1; k <= NTERMS; ++k) eq.sxy[k] = store(wide(eq.sxy[k]) + wide(obs.y[l]) * f[k]);
        for (int k = 1; k <= NTERMS; ++k)
            for (int j = 1; j <= NTERMS; ++j) eq.sxx[j][k] = store(wide(eq.sxx[j][k]) + wide(f[k]) * f[j]);
    }
    r.io.write(U_LISTING, L_NORMAL_HEAD).done();
    for (int j = 1; j <= NTERMS; ++j) {
        Writer w = r.io.write(U_LISTING, L_NORMAL_ROW);
        w << j << eq.sxy[j];
        for (int k = 1; k <= NTERMS; ++k) w << eq.sxx[k][j];
        w.done();
    }
    for (int j = 1; j <= NTERMS; ++j)
        if (eq.sxx[j][j] == 0) refuse(r, U_DECK, 0, L_SINGULAR, {i, j});   // all the observations together
    return eq;
}

// Gauss-Seidel sweeps from zero, at least one, until MAXIT sweeps or a
// largest change of at most MAXRES; the solution is reported.
void solve_normal_equations(Run& r, const NormalEquations& eq, real (&x)[NTERMS + 1]) {
    static const Layout L_SOLUTION(
        "(////50X,30(1H*),/61X,'SOLUTION',/50X,30(1H*),///,43X,'NUMBER OF ITERATIONS',10X,'MAXIMUM "
        "RESIDUAL',//,51X,I3,22X,F9.6,////,35X,'THE CURVE WHICH BEST FITS THE OBSERVED DATA IS GIVEN BY    '"
        "///,20X,'Y(T)  =',F12.6,'  +',F12.6,' SIN(WT)  +',F12.6,' SIN(2WT)  +',F12.6,' SIN(3WT)',//,41X,"
        "'+',F12.6,' COS(WT)  +',F12.6,' COS(2WT)  +',F12.6,' COS(3WT)')");
    const State& s = r.s;
    int sweeps = 0;
    real rmax = 0;
    for (;;) {
        ++sweeps;
        rmax = 0;
        for (int j = 1; j <= NTERMS; ++j) {
            real sum = 0;
            for (int k = 1; k <= NTERMS; ++k)
                if (k != j) sum = store(wide(sum) + wide(eq.sxx[j][k]) * x[k]);
            const real xnew = store((wide(eq.sxy[j]) - sum) / eq.sxx[j][j]);
            const ext change = std::fabs(wide(x[j]) - xnew);
            if (change > rmax) rmax = store(change);
            x[j] = xnew;
        }
        if (sweeps >= s.MAXIT) break;
        if (rmax <= s.MAXRES) break;
    }
    Writer w = r.io.write(U_LISTING, L_SOLUTION);
    w << sweeps << rmax;
    for (int k = 1; k <= NTERMS; ++k) w << x[k];
    w.done();
}

// Fitted minus observed at every observation, and the total of their sizes.
void report_residuals(Run& r, int i, const Observations& obs, const real (&x)[NTERMS + 1]) {
    static const Layout L_OUT_HEAD(
        "(1H1//,1X,30(1H*),'   SUMMARY OF OUTPUT DATA   ',30(1H*)//,4X,'OBSERVATION',10X,'TIME',10X,"
        "'OBSERVED',10X,'PREDICTED',10X,'RESIDUAL',/2X,86(1H-)//)");
    static const Layout L_OUT("(1H ,7X,I3,14X,F5.2,11X,F6.3,11X,F7.4,13X,F7.4)");
    static const Layout L_TOTAL("(1H ,//5X,'TOTAL RESIDUAL = ',F10.5)");
    const State& s = r.s;
    r.io.write(U_LISTING, L_OUT_HEAD).done();
    real total = 0;
    real f[NTERMS + 1];
    for (int l = 1; l <= obs.n; ++l) {
        basis(s.W[i], s.PSHIFT, obs.t[l], f);
        real fitted = 0;
        for (int k = 2; k <= NTERMS; ++k) fitted = store(wide(fitted) + wide(x[k]) * f[k]);
        fitted = store(wide(fitted) + x[1]);
        const real residual = store(wide(fitted) - obs.y[l]);
        total = store(wide(total) + std::fabs(wide(residual)));
        Writer w = r.io.write(U_LISTING, L_OUT);
        w << l << obs.t[l] << obs.y[l] << fitted << residual;
        w.done();
    }
    Writer w = r.io.write(U_LISTING, L_TOTAL);
    w << total;
    w.done();
}

}  // namespace

// Fits boundary i to its observations: reads the fit's cards, reports the
// input, forms and solves the normal equations, reports the residuals, and
// leaves the coefficients in COEF, PERIOD and TB0 in hours and W in radians
// per hour.
void REGAN(Run& r, int i) {
    State& s = r.s;
    Observations obs = read_fit_cards(r, i);
    s.W[i] = store(wide(6.2832f) / s.PERIOD[i]);
    s.NCOEFF = NTERMS;
    if (s.YSCALE == 0) s.YSCALE = 1.0f;
    report_fit_input(r, i, obs);
    const NormalEquations eq = normal_equations(r, i, obs);
    real x[NTERMS + 1] = {};
    solve_normal_equations(r, eq, x);
    report_residuals(r, i, obs, x);
    for (int k = 1; k <= NTERMS; ++k) s.COEF[i][k] = x[k];
}

}  // namespace rivnet
