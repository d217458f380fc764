// Junction and channel cards, constant and variable flows, as the check
// reads them: the run's rules (network/junctions.cpp, network/flows.cpp) in
// the run's order, every card read even after a fault.
#include <cmath>

#include "check/reader.h"
#include "network/refusal.h"
#include "state/state.h"

namespace rivnet::check {

namespace {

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
    const std::string pc = "program control, ";

    // Junction card (I5,3F10.0,10I5): 1-5 number, 6-15 HEAD (m), 16-25 SURF
    // (m2), 26-35 YBASE (m), 36-85 ten channels entering (blank = 0).
    header("header card before the junction cards");
    if (stopped_) return false;
    if (!d_.NJ.ok) {
        cannot_go_on("the number of junction cards (NJ) is unknown");
        return false;
    }
    if (d_.NJ.v > d_.max_junctions)
        refuse(d_.NJ, pc + "NJ (number of junctions)", "ERROR. NUMBER OF JUNCTIONS EXCEEDS MODEL CAPACITY", "capacity");
    for (int j = 1; j <= d_.NJ.v; ++j) {
        const std::string* rec = take(src, ("junction card " + std::to_string(j)).c_str(), "(I5,3F10.0,10I5)");
        if (!rec) return false;
        Junction c;
        c.file = &src;
        c.line = static_cast<int>(src.next);
        const std::string n = jname(j) + ", ";
        c.number = int_field(src, *rec, 0, 5, n + "junction number");
        c.head = real_field(src, *rec, 5, 10, 0, n + "initial head (m)");
        c.surf = real_field(src, *rec, 15, 10, 0, n + "surface area (m2)");
        c.ybase = real_field(src, *rec, 25, 10, 0, n + "base elevation (m)");
        for (int k = 1; k <= MAXJC; ++k)
            c.chan[k] = int_field(src, *rec, 35 + 5 * (k - 1), 5, n + "channel entering it (slot " + std::to_string(k) + ")");
        if (c.number.ok && c.number.v != j)
            refuse(c.number, n + "junction number", out_of_sequence("junction", c.number.v, j), "out-of-sequence");
        if (d_.NC.ok)
            for (int k = 1; k <= MAXJC; ++k)
                if (c.chan[k].ok && (c.chan[k].v < 0 || c.chan[k].v > d_.NC.v))
                    refuse(c.chan[k], n + "channel entering it (slot " + std::to_string(k) + ")",
                           "ERROR. JUNCTION " + ifield(5, j) + " NAMES CHANNEL " + ifield(5, c.chan[k].v) +
                               " ENTERING IT; THE NETWORK HAS " + ifield(5, d_.NC.v) + " CHANNELS",
                           "channel-number");
        if (c.chan[1].ok && c.chan[1].v == 0)
            refuse(c.chan[1], n + "channels entering it",
                   "ERROR. JUNCTION " + ifield(5, j) + " HAS NO CHANNEL ENTERING IT", "no-channel");
        d_.junctions.push_back(c);
    }

    // Channel card (I5,6F10.0,2I5): 1-5 number, 6-15 CLEN (m), 16-25 WIDTH
    // (m), 26-35 DEPTH (m), 36-45 CDIR (degrees), 46-55 ROUGH, 56-65 VEL
    // (m/s), 66-70 and 71-75 the end junctions.
    header("header card before the channel cards");
    if (stopped_) return false;
    if (!d_.NC.ok) {
        cannot_go_on("the number of channel cards (NC) is unknown");
        return false;
    }
    if (d_.NC.v > d_.max_channels)
        refuse(d_.NC, pc + "NC (number of channels)", "ERROR. NUMBER OF CHANNELS EXCEEDS MODEL CAPACITY", "capacity");
    for (int k = 1; k <= d_.NC.v; ++k) {
        const std::string* rec = take(src, ("channel card " + std::to_string(k)).c_str(), "(I5,6F10.0,2I5)");
        if (!rec) return false;
        Channel c;
        c.file = &src;
        c.line = static_cast<int>(src.next);
        const std::string n = cname(k) + ", ";
        c.number = int_field(src, *rec, 0, 5, n + "channel number");
        c.len = real_field(src, *rec, 5, 10, 0, n + "length (m)");
        c.width = real_field(src, *rec, 15, 10, 0, n + "width (m)");
        c.depth = real_field(src, *rec, 25, 10, 0, n + "depth (m)");
        c.dir = real_field(src, *rec, 35, 10, 0, n + "direction (degrees)");
        c.rough = real_field(src, *rec, 45, 10, 0, n + "Manning's n");
        c.vel = real_field(src, *rec, 55, 10, 0, n + "initial velocity (m/s)");
        c.end[1] = int_field(src, *rec, 65, 5, n + "junction at one end");
        c.end[2] = int_field(src, *rec, 70, 5, n + "junction at the other end");
        if (c.number.ok && c.number.v != k)
            refuse(c.number, n + "channel number", out_of_sequence("channel", c.number.v, k), "out-of-sequence");
        for (int e = 1; e <= 2; ++e)
            if (c.end[e].ok && d_.NJ.ok && (c.end[e].v < 1 || c.end[e].v > d_.NJ.v))
                refuse(c.end[e], n + (e == 1 ? "junction at one end" : "junction at the other end"),
                       "ERROR. CHANNEL " + ifield(5, k) + " NAMES JUNCTION " + ifield(5, c.end[e].v) +
                           " AT ONE END; THE NETWORK HAS " + ifield(5, d_.NJ.v) + " JUNCTIONS",
                       "junction-number");
        if (c.depth.ok && !(c.depth.v > 0.0f))
            refuse(c.depth, n + "depth (m)", "ERROR. CHANNEL " + ifield(5, k) + " HAS A DEPTH OF ZERO OR LESS", "depth");
        d_.channels.push_back(c);
    }
    d_.network_ok = true;
    return true;
}

bool Reader::flows() {
    CardFile& f = d_.deck;

    // Constant flows: count card (16I5), 1-5 NCF; then (I10,F10.0):
    // 1-10 junction, 11-20 flow (m3/s, withdrawals positive).
    header("header card before the constant flows");
    const std::string* rec = take(f, "constant-flow count card", "(16I5)");
    if (!rec) return false;
    d_.NCF = int_field(f, *rec, 0, 5, "constant flows, NCF (number of constant flows)");
    if (!d_.NCF.ok) {
        cannot_go_on("the number of constant-flow cards (NCF) is unknown");
        return false;
    }
    if (d_.NCF.v > MAXCF)
        refuse(d_.NCF, "constant flows, NCF (number of constant flows)",
               "ERROR.  NUMBER OF CONSTANT FLOWS EXCEEDS MODELCAPACITY", "capacity");
    for (int i = 1; i <= d_.NCF.v; ++i) {
        rec = take(f, ("constant-flow card " + std::to_string(i)).c_str(), "(I10,F10.0)");
        if (!rec) return false;
        const std::string n = "constant flow " + std::to_string(i) + ", ";
        const Val<int> j = int_field(f, *rec, 0, 10, n + "junction");
        const Val<real> q = real_field(f, *rec, 10, 10, 0, n + "flow (m3/s)");
        if (j.ok && d_.NJ.ok && (j.v < 1 || j.v > d_.NJ.v))
            refuse(j, n + "junction",
                   "ERROR. CONSTANT FLOW " + ifield(5, i) + " NAMES JUNCTION " + ifield(5, j.v) + "; THE NETWORK HAS " +
                       ifield(5, d_.NJ.v) + " JUNCTIONS",
                   "junction-number");
        d_.jcf.push_back(j);
        d_.qcf.push_back(q);
    }

    // Variable flows: count card (16I5), 1-5 NVF; per flow (I10,I10):
    // 1-10 junction, 11-20 NPVF; then its points, four a card, 20 columns
    // each: 1-5 day, 7-8 hour, 9-10 minute, 11-20 flow (m3/s).
    header("header card before the variable flows");
    rec = take(f, "variable-flow count card", "(16I5)");
    if (!rec) return false;
    d_.NVF = int_field(f, *rec, 0, 5, "variable flows, NVF (number of variable flows)");
    if (!d_.NVF.ok) {
        cannot_go_on("the number of variable flows (NVF) is unknown");
        return false;
    }
    if (d_.NVF.v > MAXVF)
        refuse(d_.NVF, "variable flows, NVF (number of variable flows)",
               "ERROR. NUMBER OF VAR FLOWS EXCEEDS MODEL CAPACITY", "capacity");
    const bool timing = d_.times_ok && d_.DELT.ok && d_.DELT.v > 0;
    for (int k = 1; k <= d_.NVF.v; ++k) {
        rec = take(f, ("variable-flow card " + std::to_string(k)).c_str(), "(I10,I10)");
        if (!rec) return false;
        const std::string n = "variable flow " + std::to_string(k);
        VarFlow v;
        v.junction = int_field(f, *rec, 0, 10, n + ", junction");
        v.points = int_field(f, *rec, 10, 10, n + ", NPVF (number of points)");
        if (!v.points.ok) {
            cannot_go_on("the number of points of " + n + " is unknown");
            return false;
        }
        if (v.points.v > MAXPVF)
            refuse(v.points, n + ", NPVF (number of points)", "ERROR. NUMBER OF DATA POINTS EXCEEDS MODEL CAPACITY",
                   "capacity");
        if (v.junction.ok && d_.NJ.ok && (v.junction.v < 1 || v.junction.v > d_.NJ.v))
            refuse(v.junction, n + ", junction",
                   "ERROR. VARIABLE FLOW " + ifield(5, k) + " NAMES JUNCTION " + ifield(5, v.junction.v) +
                       "; THE NETWORK HAS " + ifield(5, d_.NJ.v) + " JUNCTIONS",
                   "junction-number");
        if (v.points.v < 2)
            refuse(v.points, n + ", NPVF (number of points)",
                   "ERROR. VARIABLE FLOW " + ifield(5, k) + " HAS " + ifield(5, v.points.v) +
                       " DATA POINTS; AT LEAST 2 ARE NEEDED",
                   "too-few-points");
        for (const TableEntry& e : entries(f, v.points.v, "(4(F5.0,1X,2F2.0,F10.0))", n + ", point", 10, "flow (m3/s)"))
            v.pts.push_back({e.day, e.hour, e.minute, e.value});
        if (stopped_) return false;
        // Each point as whole steps from the control card's start time.
        for (std::size_t i = 0; i < v.pts.size() && timing && v.points.v >= 2 && v.points.v <= MAXPVF; ++i) {
            FlowPoint& p = v.pts[i];
            if (!p.day.ok || !p.hour.ok || !p.minute.ok) continue;
            const real t = store(((wide(p.day.v) - 1) * 86400 + wide(p.hour.v) * 3600) + wide(p.minute.v) * 60);
            const ext c = (wide(t) - d_.TZSEC) / d_.DELT.v;
            if (!(std::fabs(c) <= static_cast<ext>(deckcheck::CYCLE_LIMIT))) {
                refuse(p.day, n + ", point " + std::to_string(i + 1),
                       "ERROR. A POINT OF VARIABLE FLOW " + ifield(5, k) + " LIES BEYOND " +
                           ifield(10, deckcheck::CYCLE_LIMIT) + " CYCLES FROM THE START",
                       "cycle-limit");
                continue;
            }
            p.cycle = trunc_int(c);
            p.cycle_ok = true;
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
