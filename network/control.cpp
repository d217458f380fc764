// The head of the input deck: titles, program control, output control and
// print list, summary card and, in a restart run, the first three records of
// the restart input; then the banner and the control reports on the listing.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "records/card_time.h"
#include "records/cards.h"
#include "engine/deck_stream.h"
#include "run/messages.h"
#include "network/input.h"
#include "network/refusal.h"
#include "records/widen.h"

namespace rivnet {

using namespace deckcheck;

namespace {

void read_title(Run& r, char* title) {
    static const Layout L("(A80)");
    Reader rd = r.io.read(U_DECK, L);
    rd >> std::span<char>(title, TITLE_LEN);
    rd.done();
}

// A title as twenty 4-character pieces (one 20A4 group).
void put_title(Writer& w, const char* title) {
    for (int k = 0; k < 20; ++k) w << std::string_view(title + 4 * k, 4);
}

// The junction and channel tables as long as the network of the control
// card, within the run's capacity, and never shorter than MAXJ and MAXC: a
// network of up to 200 junctions and channels has exactly the tables of the
// program's own capacity. A count beyond the capacity is refused when the
// junction or channel cards are reached, before any table is filled.
void size_network_tables(Run& r) {
    State& s = r.s;
    const int nj = std::max(MAXJ, std::min(s.NJ, r.opt.junction_capacity()));
    const int nc = std::max(MAXC, std::min(s.NC, r.opt.channel_capacity()));
    if (nj != s.junction_slots() || nc != s.channel_slots()) s.size_tables(nj, nc);
}

// Program-control card (records/cards.tsv, "control").
//   1-5 NJ   6-10 NC   11-15 NCYC   16-20 DELT (s)   21-25 JCUNIT
//   26-30 start day, 32-33 hour, 34-35 minute   36-40 end day, 42-43 hour, 44-45 minute
void read_program_control(Run& r) {
    static constexpr const cards::Card& CARD = cards::card("control");
    static const Layout L_DELT(
        "('ERROR. HYDRAULIC TIME STEP (DELT) IN COLUMNS 16-20 OF THE PROGRAM CONTROL CARD',"
        "' MUST BE A POSITIVE NUMBER OF SECONDS')");
    static const Layout L_UNIT(
        "('ERROR. JUNCTION AND CHANNEL UNIT (JCUNIT) IN COLUMNS 21-25 OF THE PROGRAM CONTROL CARD IS ',"
        "I5,'; IT MUST BE 0 OR 5 (THIS DECK) OR A UNIT NOT USED BY THE PROGRAM',"
        "' (NOT 2, 4, 6, 8, 9, 10 OR 19)')");
    static const Layout L_NCYC("('ERROR. LENGTH OF SIMULATION (NCYC) EXCEEDS ',I10,' CYCLES')");
    static const Layout L_BACKWARD(
        "('ERROR. LENGTH OF SIMULATION (NCYC) FROM THE ENDING TIME IS ',I10,"
        "' CYCLES: THE END LIES BEFORE THE START')");

    State& s = r.s;
    cards::Values v;
    {
        Reader rd = r.io.read(U_DECK, cards::layout(CARD));
        cards::read_entry(rd, CARD, v);
        rd.done();
    }
    s.NJ = v.i[cards::slot("control", "NJ")];
    s.NC = v.i[cards::slot("control", "NC")];
    s.NCYC = v.i[cards::slot("control", "NCYC")];
    s.DELT = v.f[cards::slot("control", "DELT")];
    s.JCUNIT = v.i[cards::slot("control", "JCUNIT")];
    const real sday = v.f[cards::slot("control", "start day")], shour = v.f[cards::slot("control", "start hour")],
               smin = v.f[cards::slot("control", "start minute")];
    const real eday = v.f[cards::slot("control", "end day")], ehour = v.f[cards::slot("control", "end hour")],
               emin = v.f[cards::slot("control", "end minute")];
    s.PCLINE = r.io.line(U_DECK);
    size_network_tables(r);
    if (!(s.DELT > 0) || !std::isfinite(s.DELT)) refuse_here(r, U_DECK, L_DELT);
    const int u = s.JCUNIT;
    if (u < 0 || u == U_SCRATCH || u == U_SUMMARY || u == U_SCREEN || u == U_DUMP ||
        u == U_RESTART || u == U_LISTING || u == U_MESSAGES)
        refuse_here(r, U_DECK, L_UNIT, {u});

    // Times in hours from day 1 00:00.
    s.TZERO = card_hours(sday, shour, smin);
    s.TZSEC = hours_to_seconds(s.TZERO);
    s.TEND = card_hours(eday, ehour, emin);

    if (s.NCYC == 0) {
        s.NCYC = cycle_count(r, U_DECK, (wide(s.TEND) - s.TZERO) / s.DELT * 3600, L_NCYC);
        // A run that would end before it starts computes nothing and leaves
        // a restart deck with a negative cycle that no run can read back.
        if (s.NCYC < 0) refuse_here(r, U_DECK, L_BACKWARD, {s.NCYC});
    }
    // An end of day 1 00:00 means: the end follows from the cycle count.
    if (s.TEND == 0) s.TEND = store(wide(s.NCYC) * s.DELT / 3600 + s.TZERO);
}

// Output-control card: 1-10 print start (h), 11-20 print interval (h), 21-25 NJPRT;
// then the print list, sixteen junctions a card (at least one card).
void read_output_control(Run& r) {
    static constexpr const cards::Card& CARD = cards::card("output");
    static constexpr const cards::Card& LIST = cards::card("print_list");
    static const Layout L_IPRINT("('ERROR. PRINTOUT START (IPRINT) EXCEEDS ',I10,' CYCLES')");
    static const Layout L_INTRVL("('ERROR. INTERVAL BETWEEN PRINTOUTS (INTRVL) EXCEEDS ',I10,' CYCLES')");
    static const Layout L_NJPRT(
        "('ERROR. NUMBER OF JUNCTIONS IN THE PRINT LIST (NJPRT) IS ',I5,"
        "'; THE LIST HOLDS AT MOST ',I5)");
    static const Layout L_JPRT(
        "('ERROR. PRINT LIST ENTRY ',I5,' NAMES JUNCTION ',I5,'; THE NETWORK HAS ',I5,' JUNCTIONS')");

    State& s = r.s;
    cards::Values v;
    {
        Reader rd = r.io.read(U_DECK, cards::layout(CARD));
        cards::read_entry(rd, CARD, v);
        rd.done();
    }
    const real pstart = v.f[cards::slot("output", "print start")];
    const real pintv = v.f[cards::slot("output", "print interval")];
    const int njprt = v.i[cards::slot("output", "NJPRT")];
    s.IPRINT = cycle_count(r, U_DECK, wide(pstart) * 3600 / s.DELT, L_IPRINT);
    s.INTRVL = cycle_count(r, U_DECK, wide(pintv) * 3600 / s.DELT, L_INTRVL);
    if (njprt > MAXJPRT) refuse_here(r, U_DECK, L_NJPRT, {njprt, MAXJPRT});
    s.NJPRT = njprt;

    int list[MAXJPRT + 1] = {};
    {
        Reader rd = r.io.read(U_DECK, cards::layout(LIST));
        for (int i = 1; i <= njprt; ++i) {
            cards::Values e;
            cards::read_entry(rd, LIST, e);
            list[i] = e.i[cards::slot("print_list", "JPRT")];
        }
        rd.done();
    }
    const int last = r.io.line(U_DECK);
    const int cards = njprt > 0 ? (njprt + 15) / 16 : 1;
    for (int i = 1; i <= njprt; ++i) {
        if (list[i] < 1 || list[i] > s.NJ)
            refuse(r, U_DECK, last - (cards - 1) + (i - 1) / 16, L_JPRT, {i, list[i], s.NJ});
        s.JPRT[i] = list[i];
    }
}

// Summary card: 1-5 SUMRY   6-10 start day, 12-13 hour, 14-15 minute
//   16-20 summary period (h)   21-25 NODYN   26-30 NSKIP
void read_summary(Run& r) {
    static constexpr const cards::Card& CARD = cards::card("summary");
    static const Layout L_NODYN(
        "('ERROR. HYDRAULIC STEPS PER QUALITY STEP (NODYN) IN COLUMNS 21-25 OF THE SUMMARY CARD IS ',"
        "I5,'; IT MUST BE AT LEAST 1')");
    static const Layout L_NSKIP(
        "('ERROR. CYCLES BETWEEN SCRATCH RECORDS (NSKIP) IN COLUMNS 26-30 OF THE SUMMARY CARD IS ',"
        "I5,'; IT MUST NOT BE NEGATIVE')");
    static const Layout L_WARN(
        "('Error! Number of Hydrodynamic Time Steps (',I4,') Exceeds Model Dimensions (',I4,').')");
    static const Layout L_ISUMB("('ERROR. SUMMARY START (ISUMB) EXCEEDS ',I10,' CYCLES')");
    static const Layout L_NSPAN("('ERROR. SUMMARY PERIOD (NSPAN) EXCEEDS ',I10,' CYCLES')");

    State& s = r.s;
    cards::Values v;
    {
        Reader rd = r.io.read(U_DECK, cards::layout(CARD));
        cards::read_entry(rd, CARD, v);
        rd.done();
    }
    s.SUMRY = v.i[cards::slot("summary", "SUMRY")];
    const real sday = v.f[cards::slot("summary", "summary start day")];
    const real shour = v.f[cards::slot("summary", "summary start hour")];
    const real smin = v.f[cards::slot("summary", "summary start minute")];
    const real period = v.f[cards::slot("summary", "summary period")];
    s.NODYN = v.i[cards::slot("summary", "NODYN")];
    s.NSKIP = v.i[cards::slot("summary", "NSKIP")];
    if (s.NODYN < 1) refuse_here(r, U_DECK, L_NODYN, {s.NODYN});
    if (s.NSKIP < 0) refuse_here(r, U_DECK, L_NSKIP, {s.NSKIP});
    if (s.NODYN > MAXDYN) {
        Writer w = r.io.write(U_LISTING, L_WARN);
        w << s.NODYN << MAXDYN;
        w.done();
    }

    const real tsum = card_hours(sday, shour, smin);
    const ext isumb = (wide(tsum) - s.TZERO) * 3600 / s.DELT;
    s.ISUMB = isumb < 0 ? 0 : cycle_count(r, U_DECK, isumb, L_ISUMB);
    s.IRCYC = s.ICYC1 - 1;

    const ext nspan = wide(period) * 3600 / s.DELT;
    s.NSPAN = nspan < s.NODYN ? s.NODYN : cycle_count(r, U_DECK, nspan, L_NSPAN);
    while (!is_multiple(s.NSPAN, s.NODYN)) ++s.NSPAN;

    while (!is_multiple(s.NCYC, s.NODYN)) ++s.NCYC;

    if (s.NSKIP == 0) s.NSKIP = 1;
    if (s.NSKIP > s.NODYN) s.NSKIP = s.NODYN;
    while (!is_multiple(s.NODYN, s.NSKIP)) ++s.NSKIP;
    s.NRECQ = s.NODYN / s.NSKIP;
}

// Record 3 of the restart input: the time (h) and the cycle. The usual form
// is "(F10.5,I5)"; a time or cycle too wide for it is written in wider
// fields, the time with five decimals, the cycle filling the rest.
void read_restart_time(Run& r, int unit, real& hours, int& cycle) {
    static const Layout L_PEEK("(A80/A80/A80)");
    static const Layout L_USUAL("(A80/A80/F10.5,I5)");
    State& s = r.s;
    char rec[80];
    {
        Reader rd = r.io.read(unit, L_PEEK);
        rd >> std::span<char>(s.TITLE1, TITLE_LEN) >> std::span<char>(s.TITLE2, TITLE_LEN)
           >> std::span<char>(rec, 80);
        rd.done();
    }
    std::string_view text(rec, 80);
    if (text.substr(40, RESTART_LINKS_MARK.size()) == RESTART_LINKS_MARK) {
        const std::string file = r.opt.restart_from.empty() ? r.fixed_file("RESTART.INP") : r.opt.restart_from;
        stop_run(Exit::InputError,
                 "rivnet: the restart input " + file + ", line 3, columns 41-" +
                     std::to_string(40 + RESTART_LINKS_MARK.size()) +
                     ": this restart deck was written by a model run with structures, section tables or storage "
                     "junctions, which a card deck cannot hold (its structures would run as channels); continue "
                     "the model instead, with [initial] from = this deck or the run's NetCDF file");
    }
    const std::size_t len = text.find_last_not_of(' ') + 1;   // 0 for a blank record
    r.io.rewind(unit);
    if (len <= 15) {
        Reader rd = r.io.read(unit, L_USUAL);
        rd >> std::span<char>(s.TITLE1, TITLE_LEN) >> std::span<char>(s.TITLE2, TITLE_LEN)
           >> hours >> cycle;
        rd.done();
        return;
    }
    const std::size_t dot = text.find('.');
    const std::size_t tw = (dot == std::string_view::npos || dot + 6 > len) ? 10 : dot + 6;
    const std::size_t cw = len > tw ? len - tw : 1;
    // Field widths known only now: this layout is compiled once per restart run.
    const Layout wide_form("(A80/A80/F" + std::to_string(tw) + ".5,I" + std::to_string(cw) + ")");
    Reader rd = r.io.read(unit, wide_form);
    rd >> std::span<char>(s.TITLE1, TITLE_LEN) >> std::span<char>(s.TITLE2, TITLE_LEN) >> hours >>
        cycle;
    rd.done();
}

// The restart input: opened on the junction and channel unit; its titles,
// time and cycle replace the deck's.
void read_restart_head(Run& r) {
    static const Layout L_CYC(
        "('ERROR. THE RESTART INPUT REFLECTS A CYCLE BELOW 0 OR ABOVE ',I10)");
    static const Layout L_TIME(
        "('ERROR. THE RESTART INPUT REFLECTS A TIME BEYOND ',I7,' HOURS FROM DAY 1 00:00')");
    State& s = r.s;
    const int unit = s.JCUNIT;
    const std::string file = r.opt.restart_from.empty() ? r.fixed_file("RESTART.INP") : r.opt.restart_from;
    if (!r.io.has_text(file) && is_stream(file)) {
        // A FIFO or a pipe is read once, bounded and timed, as a deck is.
        StreamDeck d = read_stream_deck(file, [&r] { return r.interrupt_requested(); });
        if (const int sig = r.interrupt_requested())
            stop_run(exit_for_signal(sig),
                     "rivnet: interrupted by signal " + std::to_string(sig) + " before the first cycle");
        if (!d.ok) stop_run(Exit::InputError, "rivnet: the restart input " + file + " " + d.error);
        r.io.provide_text(file, std::move(d.text));
    }
    r.io.open(unit, file, Status::Old, Form::Text);
    r.io.rewind(unit);
    real hours = 0;
    int cycle = 0;
    read_restart_time(r, unit, hours, cycle);
    if (cycle < 0 || cycle > CYCLE_LIMIT) refuse_here(r, unit, L_CYC, {CYCLE_LIMIT});
    if (!(std::fabs(static_cast<ext>(hours)) <= RESTART_HOURS_LIMIT))   // NaN too
        refuse_here(r, unit, L_TIME, {RESTART_HOURS_LIMIT});
    s.TZERO = hours;
    s.ICYC1 = cycle + 1;
    s.IRCYC = cycle;
    s.ISUMB = cycle;
    if (s.IPRINT < s.IRCYC) s.IPRINT = s.IRCYC + s.INTRVL;
}

// The listing's pages for the run-control cards, written from the state as
// the cards left it. In a restart run the deck's cycle count is the number
// of cycles the run adds: the program-control page shows that count, the
// restart page the last cycle NCYC.
void write_reports(Run& r, int deck_ncyc) {
    static const Layout L_BANNER("(30X,20A4/30X,20A4)");
    static const Layout L_PROGRAM(
        "(///60X,'PROGRAM CONTROL',/45X,50(1H=),//50X,'NUMBER OF JUNCTIONS (NJ)    = ',I5,"
        "//50X,'NUMBER OF CHANNELS (NC)     = ',I5,//50X,'LENGTH OF SIMULATION (NCYC) = ',3X,I5,"
        "' CYCLES',//50X,'HYDRAULIC TIME STEP (DELT)  = ',3X,F5.1,' SEC',//50X,'STARTING ',"
        "'TIME (TZERO)       = ',F7.2,' HOURS'//50X,'ENDING TIME (TEND)    = ',F6.2,' HOURS')");
    static const Layout L_OUTPUT(
        "(///60X,'OUTPUT CONTROL',/45X,50(1H=),//50X,'PRINTOUT BEGINS AT CYCLE (IPRINT)   = ',I5,"
        "//50X,'INTERVAL BETWEEN PRINTOUTS (INTRVL) = ',I5)");
    static const Layout L_SUM0("(///50X,'NO HYDRAULIC TAPE WILL BE CREATED (SUMRY = 0)')");
    static const Layout L_SUM1("(///50X,'A DYNAMIC STEADY-STATE TAPE',/50X,'WILL BE CREATED  (SUMRY = 1)')");
    static const Layout L_SUM2(
        "(///50X,'A TRANSIENT-FLOW TAPE WILL BE',/50X,'CREATED BEGINNING AT CYCLE ',I5,/60X,'(SUMRY = 2)')");
    static const Layout L_SUM3(
        "(///50X,'A TRANSIENT-FLOW TAPE WILL BE',/50X,'CREATED BEGINNING AT CYCLE ',I5,/60X,'(SUMRY = 3)')");
    static const Layout L_RESTART(
        "(1H0/55X,'THIS IS A RESTART RUN'/33X,'INITIAL ','CONDITIONS SET EQUAL TO FINAL CONDITIONS"
        " FROM RUN TITLED'/25X,20A4/25X,20A4//42X,'INITIAL CONDITIONS REFLECT HYDRAULIC CYCLE',I5"
        "/40X,'THIS SIMULATION RUNS FROM CYCLE',I5,' TO CYCLE',I5)");

    const State& s = r.s;
    {
        Writer w = r.io.write(U_LISTING, L_BANNER);
        put_title(w, s.TITLE1);
        put_title(w, s.TITLE2);
        w.done();
    }
    {
        // NCYC too wide for its I5 takes the 3X before it, TEND too wide for
        // its F6.2 the blanks before its "=", each keeping one blank.
        const int ncyc_extra = columns_taken(int_columns(deck_ncyc), 5, 3);
        const int tend_extra = columns_taken(fixed_columns(s.TEND, 2), 6, 4);
        std::string wider;
        if (ncyc_extra > 0 || tend_extra > 0) {
            wider = L_PROGRAM.text();
            const std::string tend = "'ENDING TIME (TEND)    = ',F6.2";
            wider.replace(wider.find(tend), tend.size(),
                          "'ENDING TIME (TEND)" + std::string(static_cast<std::size_t>(4 - tend_extra), ' ') +
                              "= ',F" + std::to_string(6 + tend_extra) + ".2");
            const std::string ncyc = "3X,I5,";
            wider.replace(wider.find(ncyc), ncyc.size(),
                          std::to_string(3 - ncyc_extra) + "X,I" + std::to_string(5 + ncyc_extra) + ",");
        }
        Writer w = r.io.write(U_LISTING, wider.empty() ? L_PROGRAM : layout_of(wider));
        w << s.NJ << s.NC << deck_ncyc << s.DELT << s.TZERO << s.TEND;
        w.done();
    }
    {
        Writer w = r.io.write(U_LISTING, L_OUTPUT);
        w << s.IPRINT << s.INTRVL;
        w.done();
    }
    switch (s.SUMRY) {
    case 0: { Writer w = r.io.write(U_LISTING, L_SUM0); w.done(); break; }
    case 1: { Writer w = r.io.write(U_LISTING, L_SUM1); w.done(); break; }
    case 2: { Writer w = r.io.write(U_LISTING, L_SUM2); w << s.ISUMB; w.done(); break; }
    case 3: { Writer w = r.io.write(U_LISTING, L_SUM3); w << s.ISUMB; w.done(); break; }
    default: break;
    }
    if (s.JCUNIT != U_DECK) {
        Writer w = r.io.write(U_LISTING, L_RESTART);
        put_title(w, s.TITLE1);
        put_title(w, s.TITLE2);
        w << s.IRCYC << s.ICYC1 << s.NCYC;
        w.done();
    }
}

}  // namespace

void read_run_control(Run& r) {
    State& s = r.s;
    GETMES(r, 3);
    read_title(r, s.TITLE1);
    read_title(r, s.TITLE2);

    GETMES(r, 4);
    read_header(r);
    read_program_control(r);
    // A restart input named for a deck that is no restart run would be
    // ignored without a word.
    if ((s.JCUNIT == 0 || s.JCUNIT == U_DECK) && r.opt.restart_from_named && !r.opt.restart_from.empty())
        stop_run(Exit::Usage,
                 r.io.file_name(U_DECK) + ", line " + std::to_string(r.io.line(U_DECK)) +
                     ", columns 21-25 (JCUNIT): the program-control card does not ask for a restart run "
                     "(JCUNIT " + std::to_string(s.JCUNIT) + "), yet a restart input was named (--restart-from " +
                     r.opt.restart_from + ")",
                 true);

    s.ICYC1 = 1;
    GETMES(r, 5);
    read_header(r);
    read_output_control(r);

    GETMES(r, 6);
    read_header(r);
    read_summary(r);

    s.JCUNIT_CARD = s.JCUNIT;
    if (s.JCUNIT == 0) s.JCUNIT = U_DECK;
    if (s.JCUNIT != U_DECK) read_restart_head(r);
    s.NSNEXT = s.ISUMB + s.NSPAN;
    // In a restart run the deck's cycle count is the number of cycles this
    // run adds to the restart cycle.
    const int deck_ncyc = s.NCYC;
    if (s.JCUNIT != U_DECK) s.NCYC = s.NCYC + s.IRCYC;

    GETMES(r, 7);
    write_reports(r, deck_ncyc);
}

}  // namespace rivnet
