// The walk of a statement's cursor through its compiled layout, shared by
// the text Writer and Reader. Private to records/.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "records/units.h"

namespace rivnet {

// Walks the layout from the cursor to the next data descriptor, doing the
// literals, skips and record ends met on the way (`text` for literals and
// skips, `slash` for record ends, which returns false to abandon the walk).
// At the layout's end: with an item waiting the record ends and scanning
// reverts to the last top-level group; without one the statement stops.
// Returns the data op, or nullptr at the stop.
template <class Text, class Slash>
inline const LayoutOp* walk(LayoutCursor& c, bool have_item, Text&& text, Slash&& slash) {
    const std::vector<LayoutOp>& ops = c.l->ops();
    const int n = static_cast<int>(ops.size());
    for (;;) {
        if (c.pc >= n) {
            if (!have_item) return nullptr;
            if (!c.data_since_reversion)
                throw std::logic_error("layout " + c.l->text() +
                                       " has no data descriptor for the items left over");
            c.data_since_reversion = false;
            if (!slash()) return nullptr;
            c.pc = c.l->reversion_point();
            c.depth = 0;
            continue;
        }
        const LayoutOp& o = ops[c.pc];
        switch (o.op) {
        case Op::Int:
        case Op::Fixed:
        case Op::Expo:
        case Op::Alpha:
            return &o;
        case Op::Skip:
        case Op::Literal:
            text(o);
            ++c.pc;
            break;
        case Op::Slash:
            ++c.pc;
            if (!slash()) return nullptr;
            break;
        case Op::GroupBegin:
            c.left[c.depth++] = o.repeat;
            ++c.pc;
            break;
        case Op::GroupEnd:
            if (--c.left[c.depth - 1] > 0) {
                c.pc = o.jump + 1;
            } else {
                --c.depth;
                ++c.pc;
            }
            break;
        }
    }
}

// The data op at the cursor has taken an item.
inline void taken(LayoutCursor& c, const LayoutOp& o) {
    c.data_since_reversion = true;
    if (++c.taken >= o.repeat) {
        c.taken = 0;
        ++c.pc;
    }
}

[[noreturn]] inline void wrong_item(const LayoutCursor& c, const char* kind) {
    throw std::logic_error("layout " + c.l->text() + " gives " + c.l->descriptor(c.pc) + " to " + kind);
}

}  // namespace rivnet
