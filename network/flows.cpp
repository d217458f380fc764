// Constant and variable flows at junctions (withdrawals positive, inputs
// negative), read from the deck, checked and echoed on the listing.
#include <cmath>
#include <span>

#include "records/card_time.h"
#include "records/cards.h"
#include "run/messages.h"
#include "network/input.h"
#include "network/refusal.h"
#include "records/widen.h"

namespace rivnet {

using namespace deckcheck;

namespace {

// A count card: its one field.
int read_count(Run& r, const cards::Card& card) {
    cards::Values v;
    Reader rd = r.io.read(U_DECK, cards::layout(card));
    cards::read_entry(rd, card, v);
    rd.done();
    return v.i[0];
}

// A card value shown in an integer field of the echo (the field itself
// shows asterisks for anything too wide).
int shown(real v) {
    const ext x = wide(v);
    if (!(std::fabs(x) < 2.0e9L)) return std::isnan(x) ? 0 : (x < 0 ? -2000000000 : 2000000000);
    return trunc_int(x);
}

// Count card NCF; then per flow: 1-10 JCF (junction), 11-20 QCF (m3/s).
void read_constant_flows(Run& r) {
    static const Layout L_CAPACITY("('ERROR.  NUMBER OF CONSTANT FLOWS EXCEEDS MODEL','CAPACITY')");
    static const Layout L_HEADING(
        "(1H1,//1X,130(1H*),//56X,'CONSTANT FLOW INPUTS',//1X,130(1H*),//43X,'(WITHDRAWALS ARE "
        "POSITIVE - INPUTS ARE NEGATIVE)',///52X,'JUNCTION',16X,'FLOW',/45X,45(1H=),/)");
    static constexpr const cards::Card& CARD = cards::card("constant_flow");
    static const WideningLayout L_ECHO("(54X,I3,15X,F10.3,/)");
    static const Layout L_JCF(
        "('ERROR. CONSTANT FLOW ',I5,' NAMES JUNCTION ',I5,'; THE NETWORK HAS ',I5,' JUNCTIONS')");

    State& s = r.s;
    GETMES(r, 10);
    read_header(r);
    s.NCF = read_count(r, cards::card("cf_count"));
    if (s.NCF > MAXCF) refuse_here(r, U_DECK, L_CAPACITY);
    if (s.NCF < 1) return;

    { Writer w = r.io.write(U_LISTING, L_HEADING); w.done(); }
    for (int i = 1; i <= s.NCF; ++i) {
        cards::Values v;
        {
            Reader rd = r.io.read(U_DECK, cards::layout(CARD));
            cards::read_entry(rd, CARD, v);
            rd.done();
        }
        const int junction = v.i[cards::slot("constant_flow", "JCF")];
        s.QCF[i] = v.f[cards::slot("constant_flow", "QCF")];
        {
            Writer w = r.io.write(U_LISTING, L_ECHO.fitting({numbered(junction, s.NJ)}));
            w << junction << s.QCF[i];
            w.done();
        }
        if (junction < 1 || junction > s.NJ) refuse_here(r, U_DECK, L_JCF, {i, junction, s.NJ});
        s.JCF[i] = junction;
        s.QJC[junction] = s.QCF[i];   // a later card for the same junction replaces it
    }
}

// Count card NVF; then per flow a card 1-10 JVF (junction), 11-20 NPVF,
// and its point cards, four points a card in groups of twenty columns:
//   1-5 day   7-8 hour   9-10 minute   11-20 flow (m3/s)
void read_variable_flows(Run& r) {
    static const Layout L_CAPACITY("('ERROR. NUMBER OF VAR FLOWS EXCEEDS MODEL CAPACITY')");
    static const Layout L_POINTS_CAPACITY("('ERROR. NUMBER OF DATA POINTS EXCEEDS',' MODEL CAPACITY')");
    static const Layout L_HEADING("(1H1,//1X,130(1H*),//56X,'VARIABLE FLOW INPUTS',//1X,130(1H*),///)");
    static constexpr const cards::Card& CARD = cards::card("variable_flow");
    static constexpr const cards::Card& POINTS = cards::card("vf_points");
    static const WideningLayout L_JUNCTION("(60X,'JUNCTION # ',I3,///)");
    static const Layout L_COLUMNS(
        "(1X,5('DAY    TIME      FLOW     '),/,1X,5('===    =====     =====    '),/)");
    static const Layout L_ECHO("(1H ,5(I3,4X,I2,':',I2,F10.1,4X),/)");
    static const Layout L_JVF(
        "('ERROR. VARIABLE FLOW ',I5,' NAMES JUNCTION ',I5,'; THE NETWORK HAS ',I5,' JUNCTIONS')");
    static const Layout L_FEW(
        "('ERROR. VARIABLE FLOW ',I5,' HAS ',I5,' DATA POINTS; AT LEAST 2 ARE NEEDED')");
    static const Layout L_RANGE(
        "('ERROR. A POINT OF VARIABLE FLOW ',I5,' LIES BEYOND ',I10,' CYCLES FROM THE START')");
    static const Layout L_ORDER(
        "('ERROR. VARIABLE FLOW ',I5,' POINT ',I5,' FALLS AT CYCLE ',I10,"
        "', NOT AFTER CYCLE ',I10,' OF THE POINT BEFORE IT')");

    State& s = r.s;
    GETMES(r, 11);
    read_header(r);
    s.NVF = read_count(r, cards::card("vf_count"));
    if (s.NVF > MAXVF) refuse_here(r, U_DECK, L_CAPACITY);
    if (s.NVF < 1) return;

    { Writer w = r.io.write(U_LISTING, L_HEADING); w.done(); }
    for (int k = 1; k <= s.NVF; ++k) {
        cards::Values v;
        {
            Reader rd = r.io.read(U_DECK, cards::layout(CARD));
            cards::read_entry(rd, CARD, v);
            rd.done();
        }
        const int junction = v.i[cards::slot("variable_flow", "JVF")];
        const int points = v.i[cards::slot("variable_flow", "NPVF")];
        if (points > MAXPVF) refuse_here(r, U_DECK, L_POINTS_CAPACITY);
        if (junction < 1 || junction > s.NJ) refuse_here(r, U_DECK, L_JVF, {k, junction, s.NJ});
        if (points < 2) refuse_here(r, U_DECK, L_FEW, {k, points});
        s.JVF[k] = junction;
        s.NPVF[k] = points;

        real day[MAXPVF + 1], hour[MAXPVF + 1], minute[MAXPVF + 1];
        {
            Reader rd = r.io.read(U_DECK, cards::layout(POINTS));
            for (int i = 1; i <= points; ++i) {
                cards::Values p;
                cards::read_entry(rd, POINTS, p);
                day[i] = p.f[cards::slot("vf_points", "day")];
                hour[i] = p.f[cards::slot("vf_points", "hour")];
                minute[i] = p.f[cards::slot("vf_points", "minute")];
                s.QVF[k][i] = p.f[cards::slot("vf_points", "flow")];
            }
            rd.done();
        }
        // Each point's time as whole steps from the control card's start.
        const int last = r.io.line(U_DECK);
        s.VFLINE[k] = last;
        const int cards = (points + 3) / 4;
        for (int i = 1; i <= points; ++i) {
            const int line = last - (cards - 1) + (i - 1) / 4;
            const real t = card_seconds(day[i], hour[i], minute[i]);
            const ext c = (wide(t) - s.TZSEC) / s.DELT;
            if (!(std::fabs(c) <= static_cast<ext>(CYCLE_LIMIT))) refuse(r, U_DECK, line, L_RANGE, {k, CYCLE_LIMIT});
            const int cycle = trunc_int(c);
            if (i > 1 && cycle <= s.ITVF[k][i - 1])
                refuse(r, U_DECK, line, L_ORDER, {k, i, cycle, s.ITVF[k][i - 1]});
            s.ITVF[k][i] = cycle;
        }

        { Writer w = r.io.write(U_LISTING, L_JUNCTION.fitting({junction})); w << junction; w.done(); }
        { Writer w = r.io.write(U_LISTING, L_COLUMNS); w.done(); }
        Writer w = r.io.write(U_LISTING, L_ECHO);
        for (int i = 1; i <= points; ++i)
            w << shown(day[i]) << shown(hour[i]) << shown(minute[i]) << s.QVF[k][i];
        w.done();
    }
}

}  // namespace

void read_flows(Run& r) {
    read_constant_flows(r);
    read_variable_flows(r);
}

}  // namespace rivnet
