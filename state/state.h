// The shared network state of one run.
//
// One plain struct of tables, indexed from 1 as the deck numbers junctions,
// channels, flows and points (element 0 is unused). It is owned by a Run
// (run/run.h); nothing here is a process global, so several runs can
// live side by side. Units: metres, seconds, m2, m3, m3/s; times in hours
// during input and in seconds from the set-up on.
//
// The junction and channel tables (network/table.h) hold junctions
// 1..MAXJ and channels 1..MAXC when the state is made; size_tables()
// lengthens them when the run is set up for a larger network (a capacity
// chosen for the run, Options::max_junctions and max_channels). Every other
// table has the fixed capacity below. A new junction or channel table is
// declared as a Table with a tag of its own (any new type name: the
// compiler then knows it overlaps no other table), Rows or Grid, and sized
// in size_tables().
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "state/step_lanes.h"
#include "state/table.h"
#include "records/numeric.h"

namespace rivnet {

// Capacities.
inline constexpr int MAXJ = 200;     // junctions, unless the run chooses more
inline constexpr int MAXC = 200;     // channels, unless the run chooses more
// Largest capacity a run may choose: junction and channel numbers and
// counts are five-column fields on every card and in every file read back.
inline constexpr int MAX_CAPACITY = 99999;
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

// A title line (TITLE1, TITLE2) without its trailing blanks.
inline std::string title_text(const char (&title)[TITLE_LEN]) {
    std::size_t n = TITLE_LEN;
    while (n > 0 && title[n - 1] == ' ') --n;
    return std::string(title, n);
}

// The acceleration of gravity the model uses, m/s2: the step's, the
// stability measure's and the report's.
inline constexpr real GRAVITY = 9.807f;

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
    int JCUNIT_CARD = 5;      // JCUNIT as the card gives it (0 also means the deck)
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
    Rows<int, MAXJC + 1> JCHAN;                // JCHAN[J][K]: K-th channel entering J, 0 = empty
    Table<real, struct SURF_> SURF;            // surface area, m2
    Table<real, struct VOL_> VOL;              // volume, m3
    Table<real, struct HEAD_> HEAD;            // head, m
    Table<real, struct HHALF_> HHALF;          // head at the half step, m
    Table<real, struct QINOUT_> QINOUT;        // net flow drawn from J this cycle, m3/s
    Table<real, struct YBASE_> YBASE;          // base elevation, m

    // ---- Channel tables (N = 1..NC) -------------------------------------
    Table<real, struct GNSQ_> GNSQ;            // friction factor G * ROUGH^2
    Table<real, struct AREA_> AREA;            // cross-sectional area, m2
    Table<real, struct AHALF_> AHALF;          // area at the half step, m2
    Table<real, struct WIDTH_> WIDTH;          // width, m
    Table<real, struct CLEN_> CLEN;            // length, m
    Table<real, struct ROUGH_> ROUGH;          // Manning roughness
    Rows<int, 3> JEND;                         // JEND[N][E]: junction at end E = 1, 2
    Table<real, struct FLOW_> FLOW;            // flow, m3/s, positive from JEND 1 to JEND 2
    Table<real, struct DEPTH_> DEPTH;          // depth (hydraulic radius), m
    Table<real, struct VEL_> VEL;              // velocity, m/s
    Table<real, struct VHALF_> VHALF;          // velocity at the half step, m/s
    Table<real, struct CDIR_> CDIR;            // direction: degrees on the card, radians after the wind input

    // ---- Variable flows (K = 1..NVF, I = 1..NPVF(K)) ----------------------
    int JVF[MAXVF + 1] = {};               // junction of variable flow K
    int NPVF[MAXVF + 1] = {};              // points of variable flow K
    int KVF[MAXVF + 1] = {};               // point that begins the interval in use
    int NVF = 0;                           // number of variable flows
    int ITVF[MAXVF + 1][MAXPVF + 1] = {};  // ITVF[K][I]: cycle number of point I, counted from TZSEC
    real QVF[MAXVF + 1][MAXPVF + 1] = {};  // QVF[K][I]: flow of point I, m3/s, withdrawals positive
    Table<real, struct QVFSUM_> QVFSUM;        // sum of the variable flows at J this cycle, m3/s
    Grid<real, MAXVF + 1> QVFJ;                // QVFJ[K][J]: variable flow K credited to J, m3/s
    int KVFPASS[MAXVF + 1] = {};           // completed passes through table K (the table repeats)

    // ---- Constant flows (I = 1..NCF) -------------------------------------
    Table<real, struct QJC_> QJC;              // constant flow at J, m3/s
    int NCF = 0;                           // number of constant flows
    int JCF[MAXCF + 1] = {};               // junction of constant flow I
    real QCF[MAXCF + 1] = {};              // flow of constant flow I, m3/s

    // ---- Solver (set-up, cycle loop, Runge-Kutta step) --------------------
    real G = GRAVITY;                      // gravity, m/s2
    real DT = 0;                           // full step, s
    real HDELT = 0;                        // half step, s
    real TIME = 0;                         // model time at the end of the current step, s
    real THALF = 0;                        // time of the half step, s
    real TIMEH = 0;                        // model time of a printout, h
    int ICYC = 0;                          // current cycle
    Table<real, struct ACMOM_> ACMOM;          // momentum acceleration of the last stage 2, m/s2
    Table<real, struct ACFRIC_> ACFRIC;        // friction acceleration, m/s2
    Table<real, struct ACGRAV_> ACGRAV;        // gravity acceleration, m/s2
    Table<real, struct ACWIND_> ACWIND;        // wind acceleration, m/s2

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
    Table<real, struct WINDT_> WINDT;          // wind acceleration of channel N, m/s2
    // Extended sine and cosine of CDIR(N), kept with the direction they were
    // taken from (NaN until then), so the wind takes them once per channel.
    Table<real, struct cdir_cached_> cdir_cached;
    Table<ext, struct cdir_sin_> cdir_sin;
    Table<ext, struct cdir_cos_> cdir_cos;

    // ---- Segment averaging, summary and dump ------------------------------
    // Sample buffers: row = channel or junction, column = entry of a block
    // (1..NQPTS). They are sized to NRECQ + 1 columns when the run is set up.
    int sample_cols = 0;                   // columns per row of the sample buffers
    std::vector<real> QSAMP, VSAMP, DSAMP, QJSAMP;  // element (I,K) at I * sample_cols + K
    Table<real, struct QAVG_> QAVG;            // flow of channel N (average or instantaneous)
    Table<real, struct DAVG_> DAVG;            // depth of channel N
    Table<real, struct VAVG_> VAVG;            // velocity of channel N
    Table<real, struct QJAVG_> QJAVG;          // net flow drawn from junction J (summary only)
    Table<real, struct SEGVEL_> SEGVEL;        // segment speed, m/s
    Table<real, struct SEGDEP_> SEGDEP;        // segment depth, m
    Table<real, struct SEGFLO_> SEGFLO;        // segment flow magnitude, m3/s
    Table<real, struct SEGDIR_> SEGDIR;        // segment flow direction, degrees
    real TDAYS = 0;                        // time of the current printout, days
    int SEGTYP = 1;                        // segment type written with every junction
    real dump_header_written = 0;          // 0.0 until the dump header is written, then 1.0
    // The scratch entry last read back by the summary writer. The summary
    // reads into these, never into the live tables, so a summary point
    // leaves the simulation exactly where it was.
    Table<real, struct SHEAD_> SHEAD;          // head, m
    Table<real, struct SVOL_> SVOL;            // volume, m3
    Table<real, struct SQIO_> SQIO;            // net flow drawn from J, m3/s
    Table<real, struct SVEL_> SVEL;            // velocity, m/s
    Table<real, struct SFLOW_> SFLOW;          // flow, m3/s
    Table<real, struct SDEPTH_> SDEPTH;        // depth (hydraulic radius), m
    Table<real, struct SAREA_> SAREA;          // cross-sectional area, m2

    // ---- Where the cards were read ---------------------------------------
    // Record numbers (1-based) of the cards a refusal names: junction and
    // channel cards on unit JCUNIT (the deck or the restart input), the
    // others in the deck. 0 until read.
    int PCLINE = 0;                        // program-control card (NJ, NC)
    Table<int, struct JLINE_> JLINE;           // card of junction J
    Table<int, struct CLINE_> CLINE;           // card of channel N
    int VFLINE[MAXVF + 1] = {};            // card holding the last point of variable flow K

    // ---- Continuity account (balance/balance.h) ---------------------------
    // Volumes in and out of every junction, accumulated in double precision
    // after each step from the flows that step used to change the heads. The
    // account starts before the first cycle of the run and covers every
    // cycle completed since.
    struct Continuity {
        bool started = false;
        int first_cycle = 0;                 // first cycle accounted
        int last_cycle = 0;                  // last cycle accounted (first - 1: none yet)
        Table<real, struct balance_head0_> head0;     // heads when the account started, m
        Table<real, struct balance_vol0_> vol0;       // volumes when the account started, m3
        Table<real, struct balance_head_> head;       // heads after the last accounted cycle, m
        Table<double, struct balance_inflow_> inflow; // net volume into J through channels and flows, m3
        int nflow = 0;                       // junctions with a constant or variable flow
        std::vector<int> flow_junction = std::vector<int>(1);   // 1-based
        // Flows of a model description drawn from each junction this cycle
        // (m3/s, 1-based; null without a model): counted with the variable flows.
        const real* model_flow = nullptr;
        std::vector<double> sea_before;      // working: boundary volumes before a step
        double constant_in = 0, constant_out = 0;   // constant-flow volumes, m3
        double variable_in = 0, variable_out = 0;   // variable-flow volumes, m3
        double moved = 0;                    // gross volume across the network's edge, m3
        // Channel ends whose junction's list leaves the channel out (or
        // names it twice): the step moves `count` - 1 times the channel's
        // flow there in or out of the network (signed, into the network
        // when positive per unit flow from the low end to the high end).
        struct ListEnd {
            int channel = 0;
            int junction = 0;
            int times = 0;                   // (listed times - 1), negated at the low end
            double volume = 0;               // net volume it put into the network, m3
        };
        std::vector<ListEnd> list_ends;
        // Junctions whose surface follows their head (a model's storage
        // nodes, junctions of tabulated sections): their gain is summed
        // step by step as the step's surface times its head change, not
        // taken as SURF times the whole change (empty: there are none).
        std::vector<char> surface_varies;    // 1-based
        std::vector<double> surface_gain;    // 1-based, m3
    } balance;

    // ---- Working tables of the step's vector loops --------------------------
    StepLanes lanes;

    State() {
        for (char& c : TITLE1) c = ' ';
        for (char& c : TITLE2) c = ' ';
        size_tables(MAXJ, MAXC);
    }

    // Highest junction and channel number the tables hold.
    int junction_slots() const { return HEAD.last(); }
    int channel_slots() const { return VEL.last(); }

    // Makes the junction tables hold junctions 0..last_junction and the
    // channel tables channels 0..last_channel. Values already held are kept;
    // new elements are 0 (the direction cache: not a number).
    void size_tables(int last_junction, int last_channel) {
        const int J = last_junction, C = last_channel;
        JCHAN.resize(J);
        resize_each(J, JLINE, SURF, VOL, HEAD, HHALF, QINOUT, YBASE, QVFSUM, QJC, QJAVG, SEGVEL, SEGDEP, SEGFLO, SEGDIR, SHEAD, SVOL, SQIO,
                    balance.head0, balance.vol0, balance.head, balance.inflow);
        QVFJ.resize_rows(J);

        JEND.resize(C);
        resize_each(C, CLINE, GNSQ, AREA, AHALF, WIDTH, CLEN, ROUGH, FLOW, DEPTH, VEL, VHALF, CDIR, ACMOM, ACFRIC, ACGRAV, ACWIND, WINDT, QAVG, DAVG, VAVG, SVEL, SFLOW, SDEPTH, SAREA);
        cdir_cached.resize(C, std::nanf(""));
        cdir_sin.resize(C);
        cdir_cos.resize(C);
    }

private:
    template <class... Tables>
    static void resize_each(int last, Tables&... t) {
        (t.resize(last), ...);
    }
};

}  // namespace rivnet
