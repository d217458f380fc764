// The table of the deck's cards (records/cards.tsv, records/cards.h): every
// card's layout places the described fields at their columns, with their
// descriptors, entry after entry along the card; and the layouts made from
// the fields are the cards' own.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "records/cards.h"
#include "records/layout.h"

namespace rivnet {
namespace {

struct Placed {
    Op op;
    int col, w, d;   // first column (1-based), width, decimals
};

// The data descriptors of the layout's first record, with their columns.
void expand(const Layout& l, int from, int to, int& col, std::vector<Placed>& out, bool& ended) {
    const auto& ops = l.ops();
    for (int i = from; i < to && !ended; ++i) {
        const LayoutOp& o = ops[i];
        switch (o.op) {
        case Op::Int:
        case Op::Fixed:
        case Op::Expo:
        case Op::Alpha:
            for (int k = 0; k < o.repeat; ++k, col += o.w) out.push_back({o.op, col, o.w, o.d});
            break;
        case Op::Skip: col += o.w; break;
        case Op::Slash: ended = true; break;
        case Op::GroupBegin:
            for (int k = 0; k < o.repeat && !ended; ++k) expand(l, i + 1, o.jump, col, out, ended);
            i = o.jump;
            break;
        default: break;
        }
    }
}

std::vector<Placed> first_record(const Layout& l) {
    std::vector<Placed> out;
    int col = 1;
    bool ended = false;
    expand(l, 0, static_cast<int>(l.ops().size()), col, out, ended);
    return out;
}

TEST(CardTable, EveryLayoutPlacesItsFieldsWhereTheTableSays) {
    for (const cards::Card& c : cards::CARDS) {
        SCOPED_TRACE(std::string(c.key) + " " + cards::layout_text(c));
        const std::vector<Placed> items = first_record(cards::layout(c));
        const int slots = cards::slots(c.key);
        for (int e = 0; e < c.per_card; ++e) {
            int s = 0;
            for (const cards::Field& f : cards::fields(c.key))
                for (int k = 0; k < f.count; ++k, ++s) {
                    SCOPED_TRACE(std::string(f.name) + " of entry " + std::to_string(e + 1));
                    const std::size_t at = static_cast<std::size_t>(e * slots + s);
                    ASSERT_LT(at, items.size());
                    const Placed& p = items[at];
                    EXPECT_EQ(p.op, f.kind == 'I' ? Op::Int : Op::Fixed);
                    EXPECT_EQ(p.col, e * c.entry_columns + f.first + k * f.width);
                    EXPECT_EQ(p.w, f.width);
                    EXPECT_EQ(p.d, f.decimals);
                }
        }
    }
}

// The layouts the run's messages quote ("the file ends before this record
// (layout ...)") stay those of the cards.
TEST(CardTable, LayoutsMadeFromTheFieldsAreTheCardsOwn) {
    const struct {
        std::string_view key, layout;
    } cases[] = {
        {"junction", "(I5,3F10.0,10I5)"},
        {"channel", "(I5,6F10.0,2I5)"},
        {"output", "(2F10.0,I5)"},
        {"constant_flow", "(I10,F10.0)"},
        {"control", "(3I5,F5.0,I5,2(F5.0,1X,2F2.0))"},
        {"wind_entries", "(4(F5.0,1X,2F2.0,F5.0,F5.0))"},
    };
    for (const auto& t : cases)
        for (const cards::Card& c : cards::CARDS)
            if (c.key == t.key) {
                EXPECT_EQ(cards::layout_text(c), t.layout) << t.key;
            }
}

const cards::Field& field_named(std::string_view card, std::string_view name) {
    for (const cards::Field& f : cards::fields(card))
        if (f.name == name) return f;
    throw std::logic_error("no such field");
}

// The check's names of side-by-side fields.
TEST(CardTable, LabelsOfSideBySideFields) {
    const cards::Field& jchan = field_named("junction", "JCHAN");
    EXPECT_EQ(cards::label(jchan, 0), "channel entering it (slot 1)");
    EXPECT_EQ(cards::label(jchan, 9), "channel entering it (slot 10)");
    const cards::Field& jend = field_named("channel", "JEND");
    EXPECT_EQ(cards::label(jend, 0), "junction at one end");
    EXPECT_EQ(cards::label(jend, 1), "junction at the other end");
}

}  // namespace
}  // namespace rivnet
