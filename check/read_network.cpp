// Junction and channel cards, constant and variable flows, as the check
// reads them: the run's rules (network/junctions.cpp, network/flows.cpp) in
// the run's order, every card read even after a fault.
#include <cmath>

#include "check/reader.h"
#include "network/refusal.h"
#include "state/state.h"

namespace rivnet::check {

using cards::slot;

namespace {

// Reads the junction and channel cards, then the constant and variable flows, into the Deck,
// recording refusals and carrying on while the counts still tell which card comes next. In a
// restart run network() takes its cards from the restart input, whereas flows() reads the deck
// itself in either case. Both return false once the card sequence can no longer be followed. The
// points of a variable flow are also turned into cycles of the run's time step, so that their
// order can be judged as the run sees it.
std::string jname(int j) { return "junction " + std::to_string(j); }
std::string cname(int n) { return "channel " + std::to_string(n); }

// "DECK.DAT, line 13: junction card numbered 4 where junction 3 was expected"
std::string out_of_sequence(const char* kind, int found, int expected) {
    return std::string(kind) + " card numbered " + std::to_string(found) + " where " + kind + " " +
           std::to_string(expected) + " was expected";
}

}  // namespace

bool Reader::network() {
    CardFile& src = d_.restart_run ? d_.restart : d_.deck;

    // Junction card ("junction" of records/cards.tsv): 1-5 number, 6-15 HEAD (m), 16-25 SURF
    // (m2), 26-35 YBASE (m), 36-85 ten channels entering (blank = 0).
    header("header card before the junction cards");
    if (stopped_) return false;
    // Without NJ there is no telling where the junction cards end and the channel header begins,
    // so reading stops rather than taking cards for the wrong kind.
    if (!d_.NJ.ok) {
        cannot_go_on("the number of junction cards (NJ) is unknown");
        return false;
    }
    // Exceeding the capacity is refused but does not stop the reading: the loop below still takes
    // all NJ cards, which leaves the file positioned at the channel cards.
    if (d_.NJ.v > d_.max_junctions)
        refuse(d_.NJ, "ERROR. NUMBER OF JUNCTIONS EXCEEDS MODEL CAPACITY", "capacity");
    for (int j = 1; j <= d_.NJ.v; ++j) {
        const std::string n = jname(j) + ", ";
        CardVals v;
        if (!card(src, cards::card("junction"), "junction card " + std::to_string(j), n, v)) return false;
        Junction c;
        c.file = &src;
        // next counts from 0 and already points past the card just taken, so it equals that card's
        // line counted from 1: after the record at index 12, next is 13.
        c.line = static_cast<int>(src.next);
        c.number = v.i[slot("junction", "number")];
        c.head = v.f[slot("junction", "HEAD")];
        c.surf = v.f[slot("junction", "SURF")];
        c.ybase = v.f[slot("junction", "YBASE")];
        // The ten channel fields sit in consecutive slots from JCHAN on, while chan is counted
        // from 1 and leaves its element 0 unused.
        for (int k = 1; k <= MAXJC; ++k) c.chan[k] = v.i[slot("junction", "JCHAN") + k - 1];
        // The position j decides which junction this is, not the number on the card; a card with
        // another number is refused and still kept.
        if (c.number.ok && c.number.v != j)
            refuse(c.number, out_of_sequence("junction", c.number.v, j), "out-of-sequence");
        // A blank field reads as 0 and is allowed. With NC = 12, channel 12 passes while 13 and -1
        // are refused; with NC unknown there is no upper bound, so the test is left out.
        if (d_.NC.ok)
            for (int k = 1; k <= MAXJC; ++k)
                if (c.chan[k].ok && (c.chan[k].v < 0 || c.chan[k].v > d_.NC.v))
                    refuse(c.chan[k],
                           "ERROR. JUNCTION " + ifield(5, j) + " NAMES CHANNEL " + ifield(5, c.chan[k].v) +
                               " ENTERING IT; THE NETWORK HAS " + ifield(5, d_.NC.v) + " CHANNELS",
                           "channel-number");
        // A zero in the first place counts as an empty list; the other nine places are not looked
        // at here.
        if (c.chan[1].ok && c.chan[1].v == 0)
            refuse(c.chan[1], n + "channels entering it",
                   "ERROR. JUNCTION " + ifield(5, j) + " HAS NO CHANNEL ENTERING IT", "no-channel");
        // Added even after refusals, so that index j - 1 stays junction j.
        d_.junctions.push_back(c);
    }

    // Channel card ("channel"): 1-5 number, 6-15 CLEN (m), 16-25 WIDTH
    // (m), 26-35 DEPTH (m), 36-45 CDIR (degrees), 46-55 ROUGH, 56-65 VEL
    // (m/s), 66-70 and 71-75 the end junctions.
    header("header card before the channel cards");
    if (stopped_) return false;
    // Returning here leaves network_ok false, although the junctions already read stay in the
    // Deck.
    if (!d_.NC.ok) {
        cannot_go_on("the number of channel cards (NC) is unknown");
        return false;
    }
    if (d_.NC.v > d_.max_channels)
        refuse(d_.NC, "ERROR. NUMBER OF CHANNELS EXCEEDS MODEL CAPACITY", "capacity");
    for (int k = 1; k <= d_.NC.v; ++k) {
        const std::string n = cname(k) + ", ";
        CardVals v;
        if (!card(src, cards::card("channel"), "channel card " + std::to_string(k), n, v)) return false;
        Channel c;
        c.file = &src;
        c.line = static_cast<int>(src.next);
        c.number = v.i[slot("channel", "number")];
        c.len = v.f[slot("channel", "CLEN")];
        c.width = v.f[slot("channel", "WIDTH")];
        c.depth = v.f[slot("channel", "DEPTH")];
        c.dir = v.f[slot("channel", "CDIR")];
        c.rough = v.f[slot("channel", "ROUGH")];
        c.vel = v.f[slot("channel", "VEL")];
        c.end[1] = v.i[slot("channel", "JEND")];
        c.end[2] = v.i[slot("channel", "JEND") + 1];
        if (c.number.ok && c.number.v != k)
            refuse(c.number, out_of_sequence("channel", c.number.v, k), "out-of-sequence");
        for (int e = 1; e <= 2; ++e)
            if (c.end[e].ok && d_.NJ.ok && (c.end[e].v < 1 || c.end[e].v > d_.NJ.v))
                refuse(c.end[e],
                       "ERROR. CHANNEL " + ifield(5, k) + " NAMES JUNCTION " + ifield(5, c.end[e].v) +
                           " AT ONE END; THE NETWORK HAS " + ifield(5, d_.NJ.v) + " JUNCTIONS",
                       "junction-number");
        // Written as a negated comparison so that a depth that is not a number is refused along
        // with zero and negative ones.
        if (c.depth.ok && !(c.depth.v > 0.0f))
            refuse(c.depth, "ERROR. CHANNEL " + ifield(5, k) + " HAS A DEPTH OF ZERO OR LESS", "depth");
        d_.channels.push_back(c);
    }
    // Says that the cards were all read, not that none of them was refused.
    d_.network_ok = true;
    return true;
}

bool Reader::flows() {
    CardFile& f = d_.deck;

    // Constant flows: count card (16I5), 1-5 NCF; then (I10,F10.0):
    // 1-10 junction, 11-20 flow (m3/s, withdrawals positive).
    header("header card before the constant flows");
    CardVals v;
    if (!card(f, cards::card("cf_count"), "constant-flow count card", "constant flows, ", v)) return false;
    // NCF is copied out at once because v is filled again by the variable-flow count card further
    // down.
    d_.NCF = v.i[slot("cf_count", "NCF")];
    if (!d_.NCF.ok) {
        cannot_go_on("the number of constant-flow cards (NCF) is unknown");
        return false;
    }
    if (d_.NCF.v > MAXCF)
        refuse(d_.NCF,
               "ERROR.  NUMBER OF CONSTANT FLOWS EXCEEDS MODELCAPACITY", "capacity");
    for (int i = 1; i <= d_.NCF.v; ++i) {
        const std::string n = "constant flow " + std::to_string(i) + ", ";
        if (!card(f, cards::card("constant_flow"), "constant-flow card " + std::to_string(i), n, v)) return false;
        const Val<int> j = v.i[slot("constant_flow", "JCF")];
        const Val<real> q = v.f[slot("constant_flow", "QCF")];
        if (j.ok && d_.NJ.ok && (j.v < 1 || j.v > d_.NJ.v))
            refuse(j,
                   "ERROR. CONSTANT FLOW " + ifield(5, i) + " NAMES JUNCTION " + ifield(5, j.v) + "; THE NETWORK HAS " +
                       ifield(5, d_.NJ.v) + " JUNCTIONS",
                   "junction-number");
        // Both values are added even when one could not be read or was refused, so that the same
        // index in jcf and qcf belongs to the same card.
        d_.jcf.push_back(j);
        d_.qcf.push_back(q);
    }

    // Variable flows: count card (16I5), 1-5 NVF; per flow (I10,I10):
    // 1-10 junction, 11-20 NPVF; then its points, four a card, 20 columns
    // each: 1-5 day, 7-8 hour, 9-10 minute, 11-20 flow (m3/s).
    header("header card before the variable flows");
    if (!card(f, cards::card("vf_count"), "variable-flow count card", "variable flows, ", v)) return false;
    d_.NVF = v.i[slot("vf_count", "NVF")];
    if (!d_.NVF.ok) {
        cannot_go_on("the number of variable flows (NVF) is unknown");
        return false;
    }
    if (d_.NVF.v > MAXVF)
        refuse(d_.NVF,
               "ERROR. NUMBER OF VAR FLOWS EXCEEDS MODEL CAPACITY", "capacity");
    // Points can be placed in cycles only with a known start time and a positive time step, since
    // the step is the divisor below. Without them the cards are still read, but no cycle is worked
    // out.
    const bool timing = d_.times_ok && d_.DELT.ok && d_.DELT.v > 0;
    for (int k = 1; k <= d_.NVF.v; ++k) {
        const std::string n = "variable flow " + std::to_string(k);
        CardVals c;
        if (!card(f, cards::card("variable_flow"), "variable-flow card " + std::to_string(k), n + ", ", c))
            return false;
        VarFlow v;
        v.junction = c.i[slot("variable_flow", "JVF")];
        v.points = c.i[slot("variable_flow", "NPVF")];
        // The number of point cards follows from this count, so without it the next flow's card
        // cannot be found.
        if (!v.points.ok) {
            cannot_go_on("the number of points of " + n + " is unknown");
            return false;
        }
        if (v.points.v > MAXPVF)
            refuse(v.points, "ERROR. NUMBER OF DATA POINTS EXCEEDS MODEL CAPACITY",
                   "capacity");
        if (v.junction.ok && d_.NJ.ok && (v.junction.v < 1 || v.junction.v > d_.NJ.v))
            refuse(v.junction,
                   "ERROR. VARIABLE FLOW " + ifield(5, k) + " NAMES JUNCTION " + ifield(5, v.junction.v) +
                       "; THE NETWORK HAS " + ifield(5, d_.NJ.v) + " JUNCTIONS",
                   "junction-number");
        if (v.points.v < 2)
            refuse(v.points,
                   "ERROR. VARIABLE FLOW " + ifield(5, k) + " HAS " + ifield(5, v.points.v) +
                       " DATA POINTS; AT LEAST 2 ARE NEEDED",
                   "too-few-points");
        // With four points to a card, 5 points take two cards. At least one card is read even for
        // a count of 0, which keeps the reading in step with the deck.
        for (const CardVals& e : entries(f, v.points.v, cards::card("vf_points"), n + ", point card", n + ", point"))
            v.pts.push_back({e.f[slot("vf_points", "day")], e.f[slot("vf_points", "hour")],
                             e.f[slot("vf_points", "minute")], e.f[slot("vf_points", "flow")]});
        // entries() returns only the values, so a loss of the card structure inside it shows in
        // stopped_ alone.
        if (stopped_) return false;
        // Each point as whole steps from the control card's start time.
        for (std::size_t i = 0; i < v.pts.size() && timing && v.points.v >= 2 && v.points.v <= MAXPVF; ++i) {
            FlowPoint& p = v.pts[i];
            // A skipped point keeps cycle_ok false, so the point after it is not compared with it.
            if (!p.day.ok || !p.hour.ok || !p.minute.ok) continue;
            // Days count from 1, so day 1 00:00 is second 0; day 2, 06:30 gives 86400 + 21600 +
            // 1800 = 109800.
            const real t = store(((wide(p.day.v) - 1) * 86400 + wide(p.hour.v) * 3600) + wide(p.minute.v) * 60);
            // With a start at 86400 s and a step of 300 s, the point at 109800 s lies 23400 / 300
            // = 78 cycles in. A point before the start gives a negative number.
            const ext c = (wide(t) - d_.TZSEC) / d_.DELT.v;
            // This must come before the conversion to an integer, which needs a value in range.
            // The negated test also catches a result that is not a number.
            if (!(std::fabs(c) <= static_cast<ext>(deckcheck::CYCLE_LIMIT))) {
                refuse(p.day, n + ", point " + std::to_string(i + 1),
                       "ERROR. A POINT OF VARIABLE FLOW " + ifield(5, k) + " LIES BEYOND " +
                           ifield(10, deckcheck::CYCLE_LIMIT) + " CYCLES FROM THE START",
                       "cycle-limit");
                continue;
            }
            p.cycle = trunc_int(c);
            p.cycle_ok = true;
            // Equal cycles are refused too, so two points less than a step apart can fail. The
            // comparison is with the point just before, refused or not: for cycles 10, 5, 7 the 5
            // is refused and the 7 passes.
            if (i > 0 && v.pts[i - 1].cycle_ok && p.cycle <= v.pts[i - 1].cycle)
                refuse(p.day, n + ", point " + std::to_string(i + 1),
                       "ERROR. VARIABLE FLOW " + ifield(5, k) + " POINT " + ifield(5, static_cast<int>(i + 1)) +
                           " FALLS AT CYCLE " + ifield(10, p.cycle) + ", NOT AFTER CYCLE " +
                           ifield(10, v.pts[i - 1].cycle) + " OF THE POINT BEFORE IT",
                       "point-order");
        }
        d_.vflows.push_back(v);
    }
    return true;
}

}  // namespace rivnet::check
