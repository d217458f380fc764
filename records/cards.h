// The cards of the input deck as one table: for every card its layout and,
// for every field, its columns, descriptor, units, limits and names. The
// table is made from records/cards.tsv, which the deck builder reads too,
// so that the run's readers, the check and the builder place every field
// alike. A reader takes a card's fields by name (`slot`) from the values
// that `read_entry` read in the table's order.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "records/numeric.h"

namespace rivnet {
class Layout;
class Reader;
}

namespace rivnet::cards {

struct Card {
    std::string_view key;      // "junction"
    std::string_view layout;   // the card's layout; "-" for the one its fields make
    int per_card;              // entries on one card (1: a card of fixed fields)
    int entry_columns;         // columns of one entry (0: a card of fixed fields)
    std::string_view what;     // "junction card"
};

struct Field {
    std::string_view card, name;   // "junction", "HEAD"
    int first;                     // first column (within the entry)
    char kind;                     // 'I' integer, 'F' real
    int width, decimals;           // of one field
    int count;                     // fields of this kind side by side
    std::string_view units, limits, write, key, fallback;   // the builder's (cards.tsv)
    std::string_view label;        // in the check's findings ({k}: slot; | between side-by-side fields)
    std::string_view meaning;      // in the builder's explanation
};

#include "records/card_table.inc"

// Values of one entry: field slot s (see `slot`) in i[s] or f[s].
inline constexpr int MAX_SLOTS = 16;

consteval const Card& card(std::string_view key) {
    for (const Card& c : CARDS)
        if (c.key == key) return c;
    throw "no card of that key in records/cards.tsv";
}

// The fields of a card, in the table's order (they stand together).
constexpr std::span<const Field> fields(std::string_view key) {
    std::size_t b = 0;
    while (b < std::size(FIELDS) && FIELDS[b].card != key) ++b;
    std::size_t e = b;
    while (e < std::size(FIELDS) && FIELDS[e].card == key) ++e;
    return std::span<const Field>(FIELDS + b, e - b);
}

// Values one entry of a card holds (a field of COUNT n holds n).
constexpr int slots(std::string_view key) {
    int n = 0;
    for (const Field& f : fields(key)) n += f.count;
    return n;
}

// The slot of field `name` of card `key` (its first, for side-by-side fields).
consteval int slot(std::string_view key, std::string_view name) {
    int n = 0;
    for (const Field& f : fields(key)) {
        if (f.name == name) return n;
        n += f.count;
    }
    throw "no field of that name on the card in records/cards.tsv";
}

// The table holds together: each card's fields in one run, in increasing
// columns that do not overlap, within the entry, and no more than an entry
// holds.
consteval bool table_holds() {
    for (const Card& c : CARDS) {
        if (slots(c.key) > MAX_SLOTS || fields(c.key).empty()) return false;
        int next = 1;
        for (const Field& f : fields(c.key)) {
            if (f.first < next || f.width < 1 || f.count < 1) return false;
            next = f.first + f.width * f.count;
        }
        if (c.entry_columns > 0 && next - 1 > c.entry_columns) return false;
    }
    for (std::size_t k = 1; k < std::size(FIELDS); ++k)
        if (FIELDS[k].card != FIELDS[k - 1].card)
            for (std::size_t j = 0; j + 1 < k; ++j)
                if (FIELDS[j].card == FIELDS[k].card) return false;
    return true;
}
static_assert(table_holds(), "records/cards.tsv: a card's fields overlap, run out of order or are split");

struct Values {
    int i[MAX_SLOTS] = {};
    real f[MAX_SLOTS] = {};
};

// The card's layout text: its own, or the one its fields make in order.
const std::string& layout_text(const Card& c);
// The card's layout, compiled once.
const Layout& layout(const Card& c);
// Reads the fields of one entry of card `c` from `rd`, in the table's order.
void read_entry(Reader& rd, const Card& c, Values& v);
// The check's label of field f, slot k (0-based) of its side-by-side fields.
std::string label(const Field& f, int k);

}  // namespace rivnet::cards
