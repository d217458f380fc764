// Refusal lines of the input readers and the checks they share.
#include "network/refusal.h"

#include <cmath>

#include "driver/stop.h"

namespace rivnet::deckcheck {

std::string refusal_text(const Layout& layout, std::initializer_list<int> values) {
    std::string out;
    const int* v = values.begin();
    for (const LayoutOp& o : layout.ops()) {
        switch (o.op) {
        case Op::Literal:
            out += layout.literal(o);
            break;
        case Op::Skip:
            out.append(o.w, ' ');
            break;
        case Op::Slash:
            out += ' ';
            break;
        case Op::Int:
            for (int k = 0; k < o.repeat; ++k) {
                if (v == values.end()) return out;
                std::string digits = std::to_string(*v++);
                if (static_cast<int>(digits.size()) > o.w)
                    out.append(o.w, '*');
                else
                    out.append(o.w - digits.size(), ' ').append(digits);
            }
            break;
        default:
            break;   // refusal lines hold only literals, blanks and I-fields
        }
    }
    return out;
}

void refuse(Run& r, int unit, int line, const Layout& layout, std::initializer_list<int> values) {
    {
        Writer w = r.io.write(U_LISTING, layout);
        for (int v : values) w << v;
        w.done();
    }
    stop_run(Exit::InputError,
             r.io.file_name(unit) + ", line " + std::to_string(line) + ": " +
                 refusal_text(layout, values),
             false);
}

void capacity_stop(Run& r, const Layout& layout) {
    {
        Writer w = r.io.write(U_LISTING, layout);
        w.done();
    }
    stop_run(Exit::InputError, refusal_text(layout, {}), false);
}

int cycle_count(Run& r, int unit, ext v, const Layout& layout) {
    if (!(std::fabs(v) <= static_cast<ext>(CYCLE_LIMIT))) refuse_here(r, unit, layout, {CYCLE_LIMIT});
    return trunc_int(v);
}

bool is_multiple(int a, int b) {
    const real q = store(wide(static_cast<real>(a)) / static_cast<real>(b));
    return q == std::trunc(q);
}

}  // namespace rivnet::deckcheck
