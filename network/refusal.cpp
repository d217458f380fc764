// Refusal lines of the input readers and the checks they share.
#include "network/refusal.h"

#include <cmath>

#include "engine/stop.h"
#include "run/stop_line.h"

namespace rivnet::deckcheck {

void read_header(Run& r) {
    static const Layout L("(A80)");
    read_text_card(r, L, 80);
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
