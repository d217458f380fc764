// Refusal lines of the input readers and the checks they share.
#include "network/refusal.h"

#include <cmath>

#include "engine/stop.h"
#include "engine/stop_line.h"

namespace rivnet::deckcheck {

void read_header(Run& r) {
    static const Layout L("(A80)");
    char buf[80];
    Reader rd = r.io.read(U_DECK, L);
    rd >> std::span<char>(buf, 80);
    rd.done();
}

void refuse(Run& r, int unit, int line, const Layout& layout, std::initializer_list<int> values) {
    stop_with_line_of(r, Exit::InputError, r.io.file_name(unit) + ", line " + std::to_string(line) + ": ",
                      layout, [&](Writer& w) {
                          for (int v : values) w << v;
                      });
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
