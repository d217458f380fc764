// The card-by-card reader of the check: it knows the layout of every card
// of the deck and names its fields, and it applies the rules by which the
// run refuses a deck, in the order the run applies them. Unlike the run it
// does not stop at the first fault: it records a finding and goes on with
// the next card wherever the counts that shape the deck are known, and
// records that it cannot go on where they are not.
#pragma once

#include <string>
#include <vector>

#include "records/cards.h"
#include "run/findings.h"
#include "state/state.h"
#include "records/numeric.h"

namespace rivnet::check {

// A deck or restart input held as its records (CR LF or LF ends).
struct CardFile {
    std::string name;                 // as named on the command line
    std::vector<std::string> lines;   // records without their line ends
    std::string open_error;           // the run's message when it cannot be opened
    std::size_t next = 0;             // index of the next record
    bool readable() const { return open_error.empty(); }
};
CardFile load_card_file(const std::string& name);
// A file that is not a regular one (a pipe, a FIFO, /dev/stdin, a device)
// is read once, as the run reads a stream: at most 64 MiB, waiting at most
// `wait` seconds for each next piece. False for a regular file or one that
// is missing; else true with `text` or `error` (words that follow its name).
bool read_once(const std::string& path, int wait, std::string& text, std::string& error);
// The records of `text` (a model description's card part) under `name`.
CardFile card_file_from_text(const std::string& name, const std::string& text);

// A value read from a field, with where it came from. `ok` is false when the
// field could not be read (the finding has been recorded).
template <class T>
struct Val {
    T v{};
    bool ok = false;
    const CardFile* file = nullptr;
    int line = 0, col1 = 0, col2 = 0;
    std::string name;   // the field, as findings name it ("junction 3, initial head (m)")
};

// The fields of one entry of a card, by slot (records/cards.h).
struct CardVals {
    Val<int> i[cards::MAX_SLOTS];
    Val<real> f[cards::MAX_SLOTS];
};

struct Junction {
    Val<int> number;
    Val<real> head, surf, ybase;
    Val<int> chan[11];   // 1..10
    int line = 0;
    const CardFile* file = nullptr;
};

struct Channel {
    Val<int> number;
    Val<real> len, width, depth, dir, rough, vel;
    Val<int> end[3];   // 1..2
    int line = 0;
    const CardFile* file = nullptr;
};

struct FlowPoint {
    Val<real> day, hour, minute, flow;
    int cycle = 0;
    bool cycle_ok = false;
};

struct VarFlow {
    Val<int> junction, points;
    std::vector<FlowPoint> pts;
};

struct TableEntry {
    Val<real> day, hour, minute, value;
};

struct Boundary {
    Val<int> itide, unused, ndata, maxit;
    Val<real> maxres, tshift, pshift, yscale;
    Val<real> period, tb0;
    Val<real> coef[8];   // 1..7
    std::vector<TableEntry> entries;
    int card_line = 0;
};

struct WindEntry {
    Val<real> day, hour, minute, speed, dir;
};

// Everything the check read, as the run would hold it after input.
struct Deck {
    CardFile deck, restart;
    int max_junctions = MAXJ, max_channels = MAXC;   // the run's capacity
    bool strict = false;                             // the run's --strict
    int stream_wait = 60;        // seconds an input that is a stream may send nothing
    bool restart_streamed = false;   // the restart input was read once from a stream:
    std::string restart_text;        // its text, for the run's reader too
    Val<int> NJ, NC, NCYC, JCUNIT;
    Val<real> DELT, sday, shour, smin, eday, ehour, emin;
    int ncyc_card = 0;      // NCYC as on the card
    bool ncyc_ok = false;   // NCYC (after derivation and rounding) known
    real TZERO = 0, TEND = 0, TZSEC = 0;   // hours, hours, seconds
    bool times_ok = false;
    Val<real> pstart, pintv;
    Val<int> NJPRT;
    Val<int> SUMRY, NODYN, NSKIP;
    Val<real> tsum_day, tsum_hour, tsum_min, period;
    bool restart_run = false;
    int restart_cycle = 0;
    real restart_hours = 0;
    std::vector<Junction> junctions;   // index 0 = junction 1
    std::vector<Channel> channels;
    bool network_ok = false;           // every junction and channel card was read
    Val<int> NCF, NVF, NSEA, NWIND;
    std::vector<Val<int>> jcf;
    std::vector<Val<real>> qcf;
    std::vector<VarFlow> vflows;
    std::vector<Boundary> boundaries;
    std::vector<WindEntry> wind;
    bool read_to_end = false;          // the wind group was reached and read
    // A model description: the junctions its own boundaries and inflows
    // drive (beyond the cards), and whether it has an inflow.
    std::vector<int> model_driven;
    bool model_inflow = false;
};

class Reader {
public:
    Reader(Report& report, Deck& deck) : rep_(report), d_(deck) {}
    // Reads the whole deck (and the restart input of a restart deck),
    // recording every refusal, then the set-up's refusals.
    void read_all(const std::string& restart_from);

private:
    // Cards and fields.
    const std::string* take(CardFile& f, const char* what, const char* layout);
    Val<int> int_field(CardFile& f, const std::string& rec, int col, int w, const std::string& name);
    Val<real> real_field(CardFile& f, const std::string& rec, int col, int w, int d, const std::string& name);
    template <class T>
    void refuse(const Val<T>& at, const std::string& field, const std::string& message, const char* code);
    // A refusal of the field itself, named as it was read.
    template <class T>
    void refuse(const Val<T>& at, const std::string& message, const char* code) {
        refuse(at, at.name, message, code);
    }
    void refuse_line(const CardFile& f, int line, int c1, int c2, const std::string& field,
                     const std::string& message, const char* code);
    void warn_line(const CardFile& f, int line, int c1, int c2, const std::string& field,
                   const std::string& message, const char* code);
    void cannot_go_on(const std::string& why);
    void header(const char* what);
    // The fields of card `c` in record `rec` (its entry at column `base`),
    // each named `prefix` and the field's label.
    CardVals card_fields(CardFile& f, const std::string& rec, const cards::Card& c, int base,
                         const std::string& prefix);
    // A card of fixed fields taken from `f`; false when the file ends.
    bool card(CardFile& f, const cards::Card& c, const std::string& what, const std::string& prefix, CardVals& v);
    // n entries of card `c`, per_card to a card (each card named
    // `card_what`), at least one card read; entry k named `what` k.
    std::vector<CardVals> entries(CardFile& f, int n, const cards::Card& c, const std::string& card_what,
                                  const std::string& what);

    // Card groups, in deck order.
    bool head();
    bool restart_head(const std::string& restart_from);
    bool network();
    bool flows();
    bool boundaries();
    bool boundary_fit(Boundary& b, int i);
    bool boundary_table(Boundary& b, int i);
    bool wind();
    void set_up();

    Report& rep_;
    Deck& d_;
    bool stopped_ = false;   // the card structure is lost: nothing more can be read
};

// Fixed-width integer field as the run writes it (asterisks when too wide).
std::string ifield(int w, long long v);

}  // namespace rivnet::check
