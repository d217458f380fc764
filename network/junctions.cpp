// Junction and channel cards: read from the deck or the restart input,
// checked against the capacities, the card sequence and the network size,
// and echoed on the listing.
#include <cmath>
#include <span>
#include <string>

#include "records/cards.h"
#include "run/messages.h"
#include "network/input.h"
#include "network/refusal.h"
#include "records/widen.h"

namespace rivnet {

using namespace deckcheck;

namespace {

// A card numbered out of sequence stops the run with no line of its own on
// the listing: its echo is the last line there.
[[noreturn]] void out_of_sequence(Run& r, const char* kind, int found, int expected) {
    const int unit = r.s.JCUNIT;
    stop_run(Exit::InputError,
             r.io.file_name(unit) + ", line " + std::to_string(r.io.line(unit)) + ": " + kind +
                 " card numbered " + std::to_string(found) + " where " + kind + " " +
                 std::to_string(expected) + " was expected",
             false);
}

// Junction card, unit JCUNIT (records/cards.tsv, "junction"):
//   1-5 junction number   6-15 HEAD (m)   16-25 SURF (m2)   26-35 YBASE (m)
//   36-85 JCHAN, ten channels of five columns (blank = 0)
void read_junctions(Run& r) {
    static constexpr const cards::Card& CARD = cards::card("junction");
    static const Layout L_HEADING(
        "(1H1,//1X,130(1H*),//53X,'SUMMARY OF JUNCTION DATA',//1X,130(1H*),///25X,'JUNCTION     "
        "INITIAL HEAD     SURFACE AREA                   CHANNELS ENTERING JUNCTION',/20X,90(1H=),/)");
    static const Layout L_CAPACITY("('ERROR. NUMBER OF JUNCTIONS EXCEEDS MODEL CAPACITY')");
    static const WideningLayout L_ECHO("(27X,I3,9X,F8.4,9X,F10.0,7X,10I6)");
    static const Layout L_JCHAN(
        "('ERROR. JUNCTION ',I5,' NAMES CHANNEL ',I5,' ENTERING IT; THE NETWORK HAS ',I5,' CHANNELS')");
    static const Layout L_NO_CHANNEL("('ERROR. JUNCTION ',I5,' HAS NO CHANNEL ENTERING IT')");

    State& s = r.s;
    GETMES(r, 8);
    read_header(r);
    { Writer w = r.io.write(U_LISTING, L_HEADING); w.done(); }

    real sy = 0;   // sum of the initial heads, card order
    real sz = 0;   // sum of the absolute base elevations
    if (s.NJ > r.opt.junction_capacity()) refuse(r, U_DECK, s.PCLINE, L_CAPACITY);

    for (int j = 1; j <= s.NJ; ++j) {
        cards::Values v;
        {
            Reader rd = r.io.read(s.JCUNIT, cards::layout(CARD));
            cards::read_entry(rd, CARD, v);
            rd.done();
        }
        const int number = v.i[cards::slot("junction", "number")];
        s.HEAD[j] = v.f[cards::slot("junction", "HEAD")];
        s.SURF[j] = v.f[cards::slot("junction", "SURF")];
        s.YBASE[j] = v.f[cards::slot("junction", "YBASE")];
        int chan[MAXJC + 1] = {};
        for (int k = 1; k <= MAXJC; ++k) chan[k] = v.i[cards::slot("junction", "JCHAN") + k - 1];
        s.JLINE[j] = r.io.line(s.JCUNIT);
        {
            Writer w = r.io.write(U_LISTING, L_ECHO.fitting({numbered(number, s.NJ)}));
            w << number << s.HEAD[j] << s.SURF[j];
            for (int k = 1; k <= MAXJC; ++k) w << chan[k];
            w.done();
        }
        if (number != j) out_of_sequence(r, "junction", number, j);
        for (int k = 1; k <= MAXJC; ++k) {
            if (chan[k] < 0 || chan[k] > s.NC) refuse_here(r, s.JCUNIT, L_JCHAN, {j, chan[k], s.NC});
            s.JCHAN[j][k] = chan[k];
        }
        // Its volume and computed head would be 0/0.
        if (chan[1] == 0) refuse_here(r, s.JCUNIT, L_NO_CHANNEL, {j});
        sy = store(wide(sy) + s.HEAD[j]);
        sz = store(wide(sz) + std::fabs(s.YBASE[j]));
    }

    for (int j = 1; j <= s.NJ; ++j) {
        s.HHALF[j] = s.HEAD[j];
        s.QJC[j] = 0;
        s.QVFSUM[j] = 0;
    }
    // No initial heads but base elevations: the set-up computes the heads.
    s.KHEAD = (sz != 0 && sy == 0) ? 0 : 1;
}

// Channel card, unit JCUNIT (records/cards.tsv, "channel"):
//   1-5 channel number   6-15 CLEN (m)   16-25 WIDTH (m)   26-35 DEPTH (m)
//   36-45 CDIR (degrees)   46-55 ROUGH   56-65 VEL (m/s)   66-70, 71-75 JEND
void read_channels(Run& r) {
    static constexpr const cards::Card& CARD = cards::card("channel");
    static const Layout L_HEADING(
        "(1H1,//1X,130(1H*),//53X,'SUMMARY OF CHANNEL DATA',//1X,130(1H*),///10X,'CHANNEL       "
        "LENGTH     WIDTH      DEPTH     C.S. AREA     DIRECTION      ROUGHNESS        VELOCITY   "
        "JUNCTIONS AT',' ENDS',/5X,120(1H=),/)");
    static const Layout L_CAPACITY("('ERROR. NUMBER OF CHANNELS EXCEEDS MODEL CAPACITY')");
    static const WideningLayout L_ECHO(
        "(12X,I3,8X,F7.0,3X,F7.0,6X,F4.1,5X,F9.0,8X,F4.0,8X,E10.2,7X,F8.5,5X,I3,5X,I3)");
    static const Layout L_JEND(
        "('ERROR. CHANNEL ',I5,' NAMES JUNCTION ',I5,' AT ONE END; THE NETWORK HAS ',I5,' JUNCTIONS')");
    static const Layout L_NO_DEPTH("('ERROR. CHANNEL ',I5,' HAS A DEPTH OF ZERO OR LESS')");

    State& s = r.s;
    GETMES(r, 9);
    read_header(r);
    { Writer w = r.io.write(U_LISTING, L_HEADING); w.done(); }
    if (s.NC > r.opt.channel_capacity()) refuse(r, U_DECK, s.PCLINE, L_CAPACITY);

    for (int n = 1; n <= s.NC; ++n) {
        cards::Values v;
        {
            Reader rd = r.io.read(s.JCUNIT, cards::layout(CARD));
            cards::read_entry(rd, CARD, v);
            rd.done();
        }
        const int number = v.i[cards::slot("channel", "number")];
        s.CLEN[n] = v.f[cards::slot("channel", "CLEN")];
        s.WIDTH[n] = v.f[cards::slot("channel", "WIDTH")];
        s.DEPTH[n] = v.f[cards::slot("channel", "DEPTH")];
        s.CDIR[n] = v.f[cards::slot("channel", "CDIR")];
        s.ROUGH[n] = v.f[cards::slot("channel", "ROUGH")];
        s.VEL[n] = v.f[cards::slot("channel", "VEL")];
        const int end1 = v.i[cards::slot("channel", "JEND")];
        const int end2 = v.i[cards::slot("channel", "JEND") + 1];
        s.CLINE[n] = r.io.line(s.JCUNIT);
        s.AREA[n] = store(wide(s.DEPTH[n]) * s.WIDTH[n]);   // rectangular section
        {
            Writer w = r.io.write(U_LISTING, L_ECHO.fitting({numbered(number, s.NC), numbered(end1, s.NJ),
                                                            numbered(end2, s.NJ)}));
            w << number << s.CLEN[n] << s.WIDTH[n] << s.DEPTH[n] << s.AREA[n] << s.CDIR[n]
              << s.ROUGH[n] << s.VEL[n] << end1 << end2;
            w.done();
        }
        if (number != n) out_of_sequence(r, "channel", number, n);
        for (int e : {end1, end2})
            if (e < 1 || e > s.NJ) refuse_here(r, s.JCUNIT, L_JEND, {n, e, s.NJ});
        s.JEND[n][1] = end1;
        s.JEND[n][2] = end2;
        // The depth is the hydraulic radius: friction would be undefined.
        if (!(s.DEPTH[n] > 0.0f)) refuse_here(r, s.JCUNIT, L_NO_DEPTH, {n});
    }
}

}  // namespace

void read_network(Run& r) {
    read_junctions(r);
    read_channels(r);
}

}  // namespace rivnet
