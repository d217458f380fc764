// The model routine RIVNET and the set-up before the first cycle.
//
// The set-up turns the input into the solver's state: times in seconds, the
// step constants, friction factors, channel orientation (every channel runs
// from its lower- to its higher-numbered junction), junction volumes from the
// plan-area-weighted mean depth of the entering channels and, when the deck
// gave none, initial heads. A network the solver cannot work on is refused
// here, before anything is computed.
#include "structures/links.h"
#include "model/model.h"
#include "records/card_time.h"
#include "boundary/boundary.h"
#include "run/findings.h"
#include "run/messages.h"
#include "run/refusal.h"
#include "hydraulics/hydraulics.h"
#include "hydraulics/stability.h"
#include "run/stop_line.h"
#include "network/incidence.h"
#include "network/input.h"
#include "quality/quality.h"
#include "restart/restart.h"

namespace rivnet {

namespace {

void warn_list_cases(Run& r);

// Refuses a network the step cannot integrate: a junction no channel enters
// (its volume and computed head would be 0/0), a continuity junction without
// a positive surface area (its head change would be undefined), a channel
// with a length, width or depth of zero or less, and a variable flow whose
// table has no interval or cannot repeat. (The junction and channel cards
// refuse a junction without channels and a channel of depth 0 themselves;
// the tests here also hold for a state made without cards.)
//
// Channel lists that disagree with the channel ends run as read, with one
// warning each (network/incidence.h); strict, the first stops the run.
void check_network(Run& r) {
    static const Layout NO_CHANNEL("('ERROR. JUNCTION ',I5,' HAS NO CHANNEL ENTERING IT')");
    static const Layout NO_SURFACE("('ERROR. JUNCTION ',I5,' HAS A SURFACE AREA OF ZERO OR LESS')");
    static const Layout NOT_AN_END(
        "('ERROR. JUNCTION ',I5,' LISTS CHANNEL ',I5,', WHOSE ENDS ARE JUNCTIONS ',I5,' AND ',I5)");
    static const Layout NOT_LISTED(
        "('ERROR. CHANNEL ',I5,' WITH ENDS AT JUNCTIONS ',I5,' AND ',I5,' IS NOT LISTED BY JUNCTION ',I5)");
    static const Layout NO_LENGTH("('ERROR. CHANNEL ',I5,' HAS A LENGTH OF ZERO OR LESS')");
    static const Layout NO_WIDTH("('ERROR. CHANNEL ',I5,' HAS A WIDTH OF ZERO OR LESS')");
    static const Layout NO_DEPTH("('ERROR. CHANNEL ',I5,' HAS A DEPTH OF ZERO OR LESS')");
    static const Layout VF_POINTS("('ERROR. VARIABLE FLOW ',I5,' HAS FEWER THAN 2 POINTS')");
    static const Layout VF_END("('ERROR. VARIABLE FLOW ',I5,' ENDS AT CYCLE 0 OR BEFORE; ITS TABLE CANNOT REPEAT')");
    const State& s = r.s;
    const Exit bad = Exit::InputError;
    const bool strict = r.opt.strict;
    // The junction and channel cards are on JCUNIT (the deck, or the restart
    // input); a state made without cards (a test's) has no place to name.
    auto at = [&](int unit, int line) { return input_place(r, unit, line); };
    for (int j = 1; j <= s.NJ; ++j) {
        if (s.JCHAN[j][1] == 0) stop_with_line(r, bad, at(s.JCUNIT, s.JLINE[j]), NO_CHANNEL, j);
        if (j >= s.JFIRST && !(s.SURF[j] > 0.0f)) stop_with_line(r, bad, at(s.JCUNIT, s.JLINE[j]), NO_SURFACE, j);
        for (int l = 1; strict && l <= MAXJC && s.JCHAN[j][l] != 0; ++l) {
            const int n = s.JCHAN[j][l];
            if (s.JEND[n][1] != j && s.JEND[n][2] != j)
                stop_with_line(r, bad, at(s.JCUNIT, s.JLINE[j]), NOT_AN_END, j, n, s.JEND[n][1], s.JEND[n][2]);
        }
    }
    for (int n = 1; strict && n <= s.NC; ++n) {
        for (int e = 1; e <= 2; ++e) {
            const int j = s.JEND[n][e];
            bool listed = false;
            for (int l = 1; l <= MAXJC && s.JCHAN[j][l] != 0; ++l) listed = listed || s.JCHAN[j][l] == n;
            if (!listed)
                stop_with_line(r, bad, at(s.JCUNIT, s.CLINE[n]), NOT_LISTED, n, s.JEND[n][1], s.JEND[n][2], j);
        }
    }
    for (int n = 1; n <= s.NC; ++n) {
        if (!(s.CLEN[n] > 0.0f)) stop_with_line(r, bad, at(s.JCUNIT, s.CLINE[n]), NO_LENGTH, n);
        if (!(s.WIDTH[n] > 0.0f)) stop_with_line(r, bad, at(s.JCUNIT, s.CLINE[n]), NO_WIDTH, n);
        if (!(s.DEPTH[n] > 0.0f)) stop_with_line(r, bad, at(s.JCUNIT, s.CLINE[n]), NO_DEPTH, n);
    }
    for (int k = 1; k <= s.NVF; ++k) {
        if (s.NPVF[k] < 2) stop_with_line(r, bad, at(U_DECK, s.VFLINE[k]), VF_POINTS, k);
        if (s.NPVF[k] <= MAXPVF && s.ITVF[k][s.NPVF[k]] <= 0)
            stop_with_line(r, bad, at(U_DECK, s.VFLINE[k]), VF_END, k);
    }
    if (strict) refuse_values_the_deck_cannot_hold(r);
    warn_list_cases(r);
}

// One warning per channel list that disagrees with the channel ends, in the
// words and the form of `rivnet check`.
void warn_list_cases(Run& r) {
    const State& s = r.s;
    const std::string file = r.io.file_name(s.JCUNIT);
    for (const ListCase& c : list_cases(
             s.NJ, s.NC, s.JFIRST, [&](int j, int k) { return s.JCHAN[j][k]; },
             [&](int n, int e) { return s.JEND[n][e]; })) {
        const int line = c.on_junction_card() ? s.JLINE[c.junction] : s.CLINE[c.channel];
        warn(r, check::finding_text({check::Severity::Warning, file, file.empty() ? 0 : line,
                                     file.empty() ? 0 : c.first_column(), file.empty() ? 0 : c.last_column(),
                                     c.field(), c.message(), c.code()}));
    }
}

}  // namespace

// The input half: the network cards, then the seaward boundary and wind
// groups, then the set-up.
// The input half of a card deck's run (or of a model's card part).
static void set_up_deck(Run& r);

void set_up(Run& r) {
    if (!r.model) {
        set_up_deck(r);
        return;
    }
    // A model's cards are generated: a refusal names the place in the model
    // that gave the value, and its junctions and channels by their IDs.
    try {
        set_up_deck(r);
    } catch (const RunStop& e) {
        throw RunStop(e.code, model_ids(*r.model, model_message(*r.model, e.what())), e.to_listing);
    }
}

static void set_up_deck(Run& r) {
    read_deck(r);
    if (r.model) set_model_state_heads(r);
    GETMES(r, 12);
    SEAWRD(r);
    GETMES(r, 13);
    r.s.WFLAG = 0;   // the first call of WIND reads the wind group
    WIND(r);
    if (r.model) add_model_boundaries(r);
    GETMES(r, 14);
    initial_state(r);
    if (r.model && r.model->links) links_initial_state(r, *r.model->links);
}

void RIVNET(Run& r) {
    set_up(r);
    cycle_loop(r);
}

void set_friction(State& s, int n) { s.GNSQ[n] = store(wide(s.ROUGH[n]) * s.ROUGH[n] * s.G); }

void initial_state(Run& r) {
    State& s = r.s;
    s.JFIRST = s.NSEA + 1;
    check_network(r);

    // Times to seconds; step constants.
    s.TZERO = hours_to_seconds(s.TZERO);
    s.TEND = hours_to_seconds(s.TEND);
    s.LSTCYC = s.NCYC;
    s.DT = s.DELT;
    s.HDELT = store(wide(s.DELT) / 2.0f);
    s.G = GRAVITY;
    s.TIME = s.TZERO;

    // Friction factors; every channel from its lower- to its higher-numbered
    // junction (the velocity keeps its value, its sign now in that sense).
    for (int n = 1; n <= s.NC; ++n) {
        set_friction(s, n);
        if (s.JEND[n][1] >= s.JEND[n][2]) {
            const int t = s.JEND[n][1];
            s.JEND[n][1] = s.JEND[n][2];
            s.JEND[n][2] = t;
        }
    }

    // Volumes from the plan-area-weighted mean depth of the entering channels.
    for (int j = 1; j <= s.NJ; ++j) {
        real s1 = 0.0f, s2 = 0.0f;
        for (int l = 1; l <= MAXJC; ++l) {
            const int n = s.JCHAN[j][l];
            if (n == 0) break;
            const real plan = store(wide(s.WIDTH[n]) * s.CLEN[n]);
            const real vol = store(wide(s.WIDTH[n]) * s.CLEN[n] * s.DEPTH[n]);
            s1 = store(wide(s1) + plan);
            s2 = store(wide(s2) + vol);
        }
        const real dmean = store(wide(s2) / s1);
        s.VOL[j] = store(wide(dmean) * s.SURF[j]);
        if (s.KHEAD == 0) {
            s.HEAD[j] = store(wide(s.YBASE[j]) + dmean);
            s.HHALF[j] = s.HEAD[j];
        }
    }

    for (int k = 1; k <= s.NVF; ++k) {
        s.KVF[k] = 1;
        s.KVFPASS[k] = 0;
        for (int j = 1; j <= s.NJ; ++j) s.QVFJ[k][j] = 0.0f;
    }
    s.KSKIP = 0;

    r.start_stability = stability_of(s);
    size_sample_buffers(r);
    GETMES(r, 15);
}

}  // namespace rivnet
