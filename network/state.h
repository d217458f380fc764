// The shared network state of one run.
//
// One plain struct of fixed-capacity tables, indexed from 1 as the deck
// numbers junctions, channels, flows and points (element 0 is unused).
// It is owned by a Run (engine/run.h); nothing here is a process global,
// so several runs can live side by side. Units: metres, seconds, m2, m3,
// m3/s; times in hours during input and in seconds from the set-up on.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "network/step_lanes.h"
#include "records/numeric.h"

namespace rivnet {

// Capacities.
inline constexpr int MAXJ = 200;     // junctions
inline constexpr int MAXC = 200;     // channels
inline constexpr int MAXJC = 10;     // channels entering one junction
inline constexpr int MAXCF = 10;     // constant flows
inline constexpr int MAXVF = 5;      // variable flows
inline constexpr int MAXPVF = 100;   // points of one variable flow
inline constexpr int MAXDYN = 100;   // hydraulic steps per quality step ("Model Dimensions")
inline constexpr int MAXJPRT = 200;  // junctions in the print list
inline constexpr int MAXSEA = 5;     // seaward boundaries
inline constexpr int MAXTAB = 100;   // entries of a tabulated boundary / observations of a fit
inline constexpr int MAXWIND = 100;  // wind entries
inline constexpr int TITLE_LEN = 80;

struct State {
    // ---- Run control -------------------------------------------------
    char TITLE1[TITLE_LEN];   // title line 1, blank padded
    char TITLE2[TITLE_LEN];   // title line 2, blank padded
    int NJ = 0;               // number of junctions
    int NC = 0;               // number of channels
    int NCYC = 0;             // number of the last cycle of the run
    real DELT = 0;            // hydraulic time step, s
    real TEND = 0;            // ending time, h (s after the set-up)
    real TZERO = 0;           // starting time of this run, h (s after the set-up)
    real TZSEC = 0;           // control card's starting time, s; origin of tabulated times

    // Kept by the model routine between its input half and its cycle half.
    int ICYC1 = 1;            // first cycle computed in this run
    int IRCYC = 0;            // cycle the initial conditions reflect
    int IPRINT = 0;           // cycle of the next printout
    int INTRVL = 0;           // cycles between printouts
    int NJPRT = 0;            // junctions in the print list
    int KHEAD = 1;            // 1 heads as read, 0 heads computed at set-up

    // ---- Summary control ---------------------------------------------
    int SUMRY = 0;            // summary option 0..3
    int ISUMB = 0;            // cycle at which the hydraulic summary begins
    int LSTCYC = 0;           // cycle of the latest summary point or printout
    int JCUNIT = 5;           // unit of the junction and channel cards
    int NODYN = 1;            // hydraulic steps per quality time step
    int NSPAN = 1;            // summary period, cycles (multiple of NODYN)
    int NSNEXT = 0;           // cycle of the next summary point
    real DTQUAL = 0;          // quality time step, h
    int NQPTS = 0;            // scratch entries per quality step, both ends included
    int ISOPEN = 0;           // 1 once the summary file is open
    int NSKIP = 1;            // cycles between two scratch records (divides NODYN)
    int NRECQ = 1;            // scratch records per quality step, NODYN / NSKIP
    int KSKIP = 0;            // cycles since the last sampled scratch entry

    // ---- Junction tables (J = 1..NJ) ------------------------------------
    int JPRT[MAXJPRT + 1] = {};            // print list
    int JCHAN[MAXJ + 1][MAXJC + 1] = {};   // JCHAN[J][K]: K-th channel entering J, 0 = empty
    real SURF[MAXJ + 1] = {};              // surface area, m2
    real VOL[MAXJ + 1] = {};               // volume, m3
    real HEAD[MAXJ + 1] = {};              // head, m
    real HHALF[MAXJ + 1] = {};             // head at the half step, m
    real QINOUT[MAXJ + 1] = {};            // net flow drawn from J this cycle, m3/s
    real YBASE[MAXJ + 1] = {};             // base elevation, m

    // ---- Channel tables (N = 1..NC) -------------------------------------
    real GNSQ[MAXC + 1] = {};              // friction factor G * ROUGH^2
    real AREA[MAXC + 1] = {};              // cross-sectional area, m2
    real AHALF[MAXC + 1] = {};             // area at the half step, m2
    real WIDTH[MAXC + 1] = {};             // width, m
    real CLEN[MAXC + 1] = {};              // length, m
    real ROUGH[MAXC + 1] = {};             // Manning roughness
    int JEND[MAXC + 1][3] = {};            // JEND[N][E]: junction at end E = 1, 2
    real FLOW[MAXC + 1] = {};              // flow, m3/s, positive from JEND 1 to JEND 2
    real DEPTH[MAXC + 1] = {};             // depth (hydraulic radius), m
    real VEL[MAXC + 1] = {};               // velocity, m/s
    real VHALF[MAXC + 1] = {};             // velocity at the half step, m/s
    real CDIR[MAXC + 1] = {};              // direction: degrees on the card, radians after the wind input

    // ---- Variable flows (K = 1..NVF, I = 1..NPVF(K)) ----------------------
    int JVF[MAXVF + 1] = {};               // junction of variable flow K
    int NPVF[MAXVF + 1] = {};              // points of variable flow K
    int KVF[MAXVF + 1] = {};               // point that begins the interval in use
    int NVF = 0;                           // number of variable flows
    int ITVF[MAXVF + 1][MAXPVF + 1] = {};  // ITVF[K][I]: cycle number of point I, counted from TZSEC
    real QVF[MAXVF + 1][MAXPVF + 1] = {};  // QVF[K][I]: flow of point I, m3/s, withdrawals positive
    real QVFSUM[MAXJ + 1] = {};            // sum of the variable flows at J this cycle, m3/s
    real QVFJ[MAXVF + 1][MAXJ + 1] = {};   // QVFJ[K][J]: variable flow K credited to J, m3/s
    int KVFPASS[MAXVF + 1] = {};           // completed passes through table K (the table repeats)

    // ---- Constant flows (I = 1..NCF) -------------------------------------
    real QJC[MAXJ + 1] = {};               // constant flow at J, m3/s
    int NCF = 0;                           // number of constant flows
    int JCF[MAXCF + 1] = {};               // junction of constant flow I
    real QCF[MAXCF + 1] = {};              // flow of constant flow I, m3/s

    // ---- Solver (set-up, cycle loop, Runge-Kutta step) --------------------
    real G = 9.807f;                       // gravity, m/s2
    real DT = 0;                           // full step, s
    real HDELT = 0;                        // half step, s
    real TIME = 0;                         // model time at the end of the current step, s
    real THALF = 0;                        // time of the half step, s
    real TIMEH = 0;                        // model time of a printout, h
    int ICYC = 0;                          // current cycle
    real ACMOM[MAXC + 1] = {};             // momentum acceleration of the last stage 2, m/s2
    real ACFRIC[MAXC + 1] = {};            // friction acceleration, m/s2
    real ACGRAV[MAXC + 1] = {};            // gravity acceleration, m/s2
    real ACWIND[MAXC + 1] = {};            // wind acceleration, m/s2

    // ---- Seaward boundaries (I = 1..NSEA, K = 1..NDATA(I)) -----------------
    // Option and entry count are kept per boundary, so that a deck mixing
    // options evaluates each boundary by its own rule and table length.
    int NSEA = 0;                          // number of seaward boundaries
    int JFIRST = 1;                        // first junction solved by continuity
    int ITIDE[MAXSEA + 1] = {};            // option of boundary I: 1 harmonic, 2 fitted, 3 tabulated
    int NDATA[MAXSEA + 1] = {};            // entries (option 3) or observations (option 2) of boundary I
    int NCOEFF = 0;                        // harmonic coefficients, 0 or 7
    int NH = 0;                            // harmonics, NCOEFF / 2
    int MAXIT = 0;                         // fit: maximum sweeps
    real MAXRES = 0;                       // fit: tolerance on the largest change, m
    real TSHIFT = 0;                       // fit: time shift, h
    real PSHIFT = 0;                       // fit: phase shift, rad
    real YSCALE = 0;                       // factor on tabulated heads / observations
    real COEF[MAXSEA + 1][8] = {};         // COEF[I][1..7]: A0, A1..A3, B1..B3, m
    real PERIOD[MAXSEA + 1] = {};          // period, h on the card, s after input
    real TB0[MAXSEA + 1] = {};             // origin of the harmonic arguments, h then s
    real W[MAXSEA + 1] = {};               // angular frequency, rad/s after input
    real TB[MAXSEA + 1][MAXTAB + 1] = {};  // TB[I][K]: time of entry K, s from day 1 00:00
    real HB[MAXSEA + 1][MAXTAB + 1] = {};  // HB[I][K]: head of entry K after YSCALE, m
    int PTRB[MAXSEA + 1] = {};             // entry that begins the current interval
    real DHB[MAXSEA + 1] = {};             // head change over the current interval, m
    real PERB[MAXSEA + 1] = {};            // span of one pass through the table, s
    real NWRAP[MAXSEA + 1] = {};           // completed passes (a whole number)
    real DTB[MAXSEA + 1] = {};             // time since the start of the interval, s

    // ---- Wind (K = 1..NWIND) ---------------------------------------------
    int WFLAG = 0;                         // 0: next call reads the wind group; 1: evaluates
    int NWIND = 0;                         // wind entries
    real WSPD[MAXWIND + 1] = {};           // speed of entry K, m/s
    real WDIR[MAXWIND + 1] = {};           // direction of entry K, degrees
    real TWIND[MAXWIND + 1] = {};          // time of entry K, s from day 1 00:00
    int IWIND = 0;                         // entry that begins the current interval
    real DSPD = 0;                         // speed slope of the interval, m/s per s
    real DDIR = 0;                         // direction slope of the interval, degrees per s
    real PERW = 0;                         // span of one pass, s
    real NWRAPW = 0;                       // completed passes (a whole number)
    real WINDT[MAXC + 1] = {};             // wind acceleration of channel N, m/s2
    // Extended sine and cosine of CDIR(N), kept with the direction they were
    // taken from (NaN until then), so the wind takes them once per channel.
    real cdir_cached[MAXC + 1];
    ext cdir_sin[MAXC + 1] = {};
    ext cdir_cos[MAXC + 1] = {};

    // ---- Segment averaging, summary and dump ------------------------------
    // Sample buffers: row = channel or junction, column = entry of a block
    // (1..NQPTS). They are sized to NRECQ + 1 columns when the run is set up.
    int sample_cols = 0;                   // columns per row of the sample buffers
    std::vector<real> QSAMP, VSAMP, DSAMP, QJSAMP;  // element (I,K) at I * sample_cols + K
    real QAVG[MAXC + 1] = {};              // flow of channel N (average or instantaneous)
    real DAVG[MAXC + 1] = {};              // depth of channel N
    real VAVG[MAXC + 1] = {};              // velocity of channel N
    real QJAVG[MAXJ + 1] = {};             // net flow drawn from junction J (summary only)
    real SEGVEL[MAXJ + 1] = {};            // segment speed, m/s
    real SEGDEP[MAXJ + 1] = {};            // segment depth, m
    real SEGFLO[MAXJ + 1] = {};            // segment flow magnitude, m3/s
    real SEGDIR[MAXJ + 1] = {};            // segment flow direction, degrees
    real TDAYS = 0;                        // time of the current printout, days
    int SEGTYP = 1;                        // segment type written with every junction
    real dump_header_written = 0;          // 0.0 until the dump header is written, then 1.0
    // The scratch entry last read back by the summary writer. The summary
    // reads into these, never into the live tables, so a summary point
    // leaves the simulation exactly where it was.
    real SHEAD[MAXJ + 1] = {};             // head, m
    real SVOL[MAXJ + 1] = {};              // volume, m3
    real SQIO[MAXJ + 1] = {};              // net flow drawn from J, m3/s
    real SVEL[MAXC + 1] = {};              // velocity, m/s
    real SFLOW[MAXC + 1] = {};             // flow, m3/s
    real SDEPTH[MAXC + 1] = {};            // depth (hydraulic radius), m
    real SAREA[MAXC + 1] = {};             // cross-sectional area, m2

    // ---- Working tables of the step's vector loops --------------------------
    StepLanes lanes;

    State() {
        for (char& c : TITLE1) c = ' ';
        for (char& c : TITLE2) c = ' ';
        for (real& d : cdir_cached) d = std::nanf("");
    }
};

}  // namespace rivnet
