// The head of the deck as the check reads it: titles, program control,
// output control and print list, summary card, and the first records of the
// restart input. The rules are the run's (network/control.cpp), applied in
// the same order.
#include <cmath>
#include <string_view>

#include "check/reader.h"
#include "network/refusal.h"
#include "state/state.h"

namespace rivnet::check {

using deckcheck::CYCLE_LIMIT;

namespace {

// A cycle count formed from a real quotient; false when beyond the limit.
bool cycle_ok(ext v) { return std::fabs(v) <= static_cast<ext>(CYCLE_LIMIT); }

const std::string kLimit = ifield(10, CYCLE_LIMIT);

}  // namespace

// Program-control card (records/cards.tsv, "control"):
//   1-5 NJ  6-10 NC  11-15 NCYC  16-20 DELT  21-25 JCUNIT
//   26-30 start day, 32-33 hour, 34-35 minute; 36-40 end day, 42-43 hour, 44-45 minute
bool Reader::head() {
    using cards::slot;
    CardFile& f = d_.deck;
    if (!take(f, "title card 1", "(A80)") || !take(f, "title card 2", "(A80)")) return false;
    header("header card before the program-control card");
    const std::string pc = "program control, ";
    CardVals v;
    if (!card(f, cards::card("control"), "program-control card", pc, v)) return false;
    d_.NJ = v.i[slot("control", "NJ")];
    d_.NC = v.i[slot("control", "NC")];
    d_.NCYC = v.i[slot("control", "NCYC")];
    d_.DELT = v.f[slot("control", "DELT")];
    d_.JCUNIT = v.i[slot("control", "JCUNIT")];
    d_.sday = v.f[slot("control", "start day")];
    d_.shour = v.f[slot("control", "start hour")];
    d_.smin = v.f[slot("control", "start minute")];
    d_.eday = v.f[slot("control", "end day")];
    d_.ehour = v.f[slot("control", "end hour")];
    d_.emin = v.f[slot("control", "end minute")];

    const bool delt_ok = d_.DELT.ok && d_.DELT.v > 0 && std::isfinite(d_.DELT.v);
    if (d_.DELT.ok && !delt_ok)
        refuse(d_.DELT,
               "ERROR. HYDRAULIC TIME STEP (DELT) IN COLUMNS 16-20 OF THE PROGRAM CONTROL CARD MUST BE A POSITIVE "
               "NUMBER OF SECONDS",
               "delt");
    if (d_.JCUNIT.ok) {
        const int u = d_.JCUNIT.v;
        if (u < 0 || u == 2 || u == 4 || u == 6 || u == 8 || u == 9 || u == 10 || u == 19)
            refuse(d_.JCUNIT,
                   "ERROR. JUNCTION AND CHANNEL UNIT (JCUNIT) IN COLUMNS 21-25 OF THE PROGRAM CONTROL CARD IS " +
                       ifield(5, u) +
                       "; IT MUST BE 0 OR 5 (THIS DECK) OR A UNIT NOT USED BY THE PROGRAM (NOT 2, 4, 6, 8, 9, 10 OR 19)",
                   "jcunit");
        d_.restart_run = u != 0 && u != 5 && u > 0;
    }
    d_.times_ok = d_.sday.ok && d_.shour.ok && d_.smin.ok && d_.eday.ok && d_.ehour.ok && d_.emin.ok;
    if (d_.times_ok) {
        d_.TZERO = store(((wide(d_.sday.v) + wide(-1.0f)) * 24 + d_.shour.v) + wide(d_.smin.v) / 60);
        d_.TZSEC = store(wide(d_.TZERO) * 3600);
        d_.TEND = store(((wide(d_.eday.v) + wide(-1.0f)) * 24 + d_.ehour.v) + wide(d_.emin.v) / 60);
    }
    d_.ncyc_card = d_.NCYC.v;
    d_.ncyc_ok = d_.NCYC.ok && (d_.NCYC.v != 0 || (delt_ok && d_.times_ok));
    if (d_.NCYC.ok && d_.NCYC.v == 0 && delt_ok && d_.times_ok) {
        const ext c = (wide(d_.TEND) - d_.TZERO) / d_.DELT.v * 3600;
        if (!cycle_ok(c)) {
            refuse(d_.NCYC,
                   "ERROR. LENGTH OF SIMULATION (NCYC) EXCEEDS " + kLimit + " CYCLES", "cycle-limit");
            d_.ncyc_ok = false;
        } else {
            d_.NCYC.v = trunc_int(c);
            if (d_.NCYC.v < 0) {
                refuse(d_.NCYC, pc + "NCYC (number of cycles) and the ending time",
                       "ERROR. LENGTH OF SIMULATION (NCYC) FROM THE ENDING TIME IS " + ifield(10, d_.NCYC.v) +
                           " CYCLES: THE END LIES BEFORE THE START",
                       "end-before-start");
                d_.ncyc_ok = false;
            }
        }
    }
    if (d_.ncyc_ok && d_.times_ok && d_.TEND == 0)
        d_.TEND = store(wide(d_.NCYC.v) * d_.DELT.v / 3600 + d_.TZERO);

    // Output-control card ("output"): 1-10 print start (h), 11-20 print
    // interval (h), 21-25 NJPRT; then the print list ("print_list"), one card at least.
    header("header card before the output-control card");
    const std::string oc = "output control, ";
    if (!card(f, cards::card("output"), "output-control card", oc, v)) return false;
    d_.pstart = v.f[slot("output", "print start")];
    d_.pintv = v.f[slot("output", "print interval")];
    d_.NJPRT = v.i[slot("output", "NJPRT")];
    if (delt_ok && d_.pstart.ok && !cycle_ok(wide(d_.pstart.v) * 3600 / d_.DELT.v))
        refuse(d_.pstart, "ERROR. PRINTOUT START (IPRINT) EXCEEDS " + kLimit + " CYCLES",
               "cycle-limit");
    if (delt_ok && d_.pintv.ok && !cycle_ok(wide(d_.pintv.v) * 3600 / d_.DELT.v))
        refuse(d_.pintv,
               "ERROR. INTERVAL BETWEEN PRINTOUTS (INTRVL) EXCEEDS " + kLimit + " CYCLES", "cycle-limit");
    if (!d_.NJPRT.ok) {
        cannot_go_on("the number of print-list cards (NJPRT) is unknown");
        return false;
    }
    const int njprt = d_.NJPRT.v;
    if (njprt > MAXJPRT)
        refuse(d_.NJPRT,
               "ERROR. NUMBER OF JUNCTIONS IN THE PRINT LIST (NJPRT) IS " + ifield(5, njprt) +
                   "; THE LIST HOLDS AT MOST " + ifield(5, MAXJPRT),
               "capacity");
    static constexpr const cards::Card& LIST = cards::card("print_list");
    const cards::Field& jprt = cards::fields("print_list")[0];
    const int cards = njprt > 0 ? (njprt + LIST.per_card - 1) / LIST.per_card : 1;
    std::vector<Val<int>> list;
    for (int c = 0; c < cards; ++c) {
        const std::string* rec = take(f, "print-list card", cards::layout_text(LIST).c_str());
        if (!rec) return false;
        for (int e = 0; e < LIST.per_card && static_cast<int>(list.size()) < njprt; ++e)
            list.push_back(int_field(f, *rec, LIST.entry_columns * e + jprt.first - 1, jprt.width,
                                     cards::label(jprt, 0) + " " + std::to_string(list.size() + 1)));
    }
    if (njprt <= MAXJPRT && d_.NJ.ok)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].ok && (list[i].v < 1 || list[i].v > d_.NJ.v))
                refuse(list[i],
                       "ERROR. PRINT LIST ENTRY " + ifield(5, static_cast<int>(i + 1)) + " NAMES JUNCTION " +
                           ifield(5, list[i].v) + "; THE NETWORK HAS " + ifield(5, d_.NJ.v) + " JUNCTIONS",
                       "junction-number");

    // Summary card ("summary"): 1-5 SUMRY, 6-10 start day, 12-13 hour,
    // 14-15 minute, 16-20 period (h), 21-25 NODYN, 26-30 NSKIP.
    header("header card before the summary card");
    const std::string sc = "summary card, ";
    if (!card(f, cards::card("summary"), "summary card", sc, v)) return false;
    d_.SUMRY = v.i[slot("summary", "SUMRY")];
    d_.tsum_day = v.f[slot("summary", "summary start day")];
    d_.tsum_hour = v.f[slot("summary", "summary start hour")];
    d_.tsum_min = v.f[slot("summary", "summary start minute")];
    d_.period = v.f[slot("summary", "summary period")];
    d_.NODYN = v.i[slot("summary", "NODYN")];
    d_.NSKIP = v.i[slot("summary", "NSKIP")];
    const bool nodyn_ok = d_.NODYN.ok && d_.NODYN.v >= 1;
    if (d_.NODYN.ok && !nodyn_ok)
        refuse(d_.NODYN,
               "ERROR. HYDRAULIC STEPS PER QUALITY STEP (NODYN) IN COLUMNS 21-25 OF THE SUMMARY CARD IS " +
                   ifield(5, d_.NODYN.v) + "; IT MUST BE AT LEAST 1",
               "nodyn");
    if (d_.NSKIP.ok && d_.NSKIP.v < 0)
        refuse(d_.NSKIP,
               "ERROR. CYCLES BETWEEN SCRATCH RECORDS (NSKIP) IN COLUMNS 26-30 OF THE SUMMARY CARD IS " +
                   ifield(5, d_.NSKIP.v) + "; IT MUST NOT BE NEGATIVE",
               "nskip");
    if (nodyn_ok && d_.NODYN.v > MAXDYN)
        warn_line(f, d_.NODYN.line, d_.NODYN.col1, d_.NODYN.col2, sc + "NODYN (hydraulic steps per quality step)",
                  "Error! Number of Hydrodynamic Time Steps (" + ifield(4, d_.NODYN.v) + ") Exceeds Model Dimensions (" +
                      ifield(4, MAXDYN) + ")." + " (the run writes this on the listing and goes on)",
                  "nodyn-above-100");
    if (delt_ok && d_.times_ok && d_.tsum_day.ok && d_.tsum_hour.ok && d_.tsum_min.ok) {
        const real tsum = store(((wide(d_.tsum_day.v) - 1) * 24 + d_.tsum_hour.v) + wide(d_.tsum_min.v) / 60);
        const ext isumb = (wide(tsum) - d_.TZERO) * 3600 / d_.DELT.v;
        if (!(isumb < 0) && !cycle_ok(isumb))
            refuse(d_.tsum_day, sc + "summary start",
                   "ERROR. SUMMARY START (ISUMB) EXCEEDS " + kLimit + " CYCLES", "cycle-limit");
    }
    if (delt_ok && nodyn_ok && d_.period.ok) {
        const ext nspan = wide(d_.period.v) * 3600 / d_.DELT.v;
        if (!(nspan < d_.NODYN.v) && !cycle_ok(nspan))
            refuse(d_.period,
                   "ERROR. SUMMARY PERIOD (NSPAN) EXCEEDS " + kLimit + " CYCLES", "cycle-limit");
    }
    if (d_.ncyc_ok && nodyn_ok)
        while (!deckcheck::is_multiple(d_.NCYC.v, d_.NODYN.v)) ++d_.NCYC.v;
    d_.ncyc_ok = d_.ncyc_ok && nodyn_ok;
    return true;
}

// The first three records of the restart input: title line 1, title line 2,
// then the time (h) and the cycle, "(F10.5,I5)" or, for values too wide for
// it, a wider time field with five decimals and the cycle in the rest.
bool Reader::restart_head(const std::string& restart_from) {
    const std::string name = restart_from.empty() ? "RESTART.INP" : restart_from;
    std::string why;
    if (read_once(name, d_.stream_wait, d_.restart_text, why)) {
        d_.restart_streamed = true;
        d_.restart = card_file_from_text(name, d_.restart_text);
        if (!why.empty()) d_.restart.open_error = "rivnet: the restart input " + name + " " + why;
    } else {
        d_.restart = load_card_file(name);
    }
    CardFile& f = d_.restart;
    if (!f.readable()) {
        rep_.findings.push_back({Severity::Refusal, "", 0, 0, 0, "", f.open_error, "restart-input"});
        cannot_go_on("the restart input cannot be read, and the junction and channel cards are in it");
        return false;
    }
    if (!take(f, "restart title line 1", "(A80/A80/A80)") || !take(f, "restart title line 2", "(A80/A80/A80)"))
        return false;
    const std::string* rec = take(f, "restart time and cycle", "(A80/A80/A80)");
    if (!rec) return false;
    std::string text = rec->substr(0, std::min<std::size_t>(rec->size(), 80));
    text.resize(80, ' ');
    const std::size_t len = text.find_last_not_of(' ') + 1;
    int tw = 10, cw = 5;
    if (len > 15) {
        const std::size_t dot = text.find('.');
        tw = (dot == std::string::npos || dot + 6 > len) ? 10 : static_cast<int>(dot + 6);
        cw = static_cast<int>(len) > tw ? static_cast<int>(len) - tw : 1;
    }
    const Val<real> hours = real_field(f, *rec, 0, tw, 5, "restart input, time (h)");
    const Val<int> cycle = int_field(f, *rec, tw, cw, "restart input, cycle");
    if (cycle.ok && (cycle.v < 0 || cycle.v > CYCLE_LIMIT))
        refuse(cycle, "restart input, cycle",
               "ERROR. THE RESTART INPUT REFLECTS A CYCLE BELOW 0 OR ABOVE " + kLimit, "restart-cycle");
    d_.restart_hours = hours.v;
    d_.restart_cycle = cycle.v;
    if (hours.ok) d_.TZERO = hours.v;
    if (cycle.ok && d_.ncyc_ok) d_.NCYC.v += cycle.v;
    return true;
}

}  // namespace rivnet::check
