// The dump file (unit 8): a time series of the segment (junction)
// conditions, one snapshot of four records per junction at every printout,
// after a header written at the first printout. Each snapshot also shows
// the simulation time on a cleared screen.
#include <string_view>

#include "run/messages.h"
#include "quality/quality.h"

namespace rivnet {

namespace {

// Eighteen 12-column names: six quantities, then twelve blank names.
constexpr std::string_view DUMP_NAMES =
    "Head        Depth       Flow        Flow Dir.   Velocity    Seg Type    "
    "                                                "
    "                                                "
    "                                                ";
static_assert(DUMP_NAMES.size() == 216);

void write_dump_header(Run& r) {
    static const Layout L_ONE("(I5,/)");
    static const Layout L_TIMES("(1X,F7.2,3X,F10.4,/,I5)");
    static const Layout L_NAME("(A12)");
    State& s = r.s;
    {
        Writer w = r.io.write(U_DUMP, L_ONE);
        w << 1;
        w.done();
    }
    {
        Writer w = r.io.write(U_DUMP, L_TIMES);
        w << store(wide(s.TZERO) / 86400.0f) << store(wide(s.TEND) / 86400.0f) << s.NJ;
        w.done();
    }
    {
        Writer w = r.io.write(U_DUMP, L_NAME);
        for (std::size_t i = 0; i < DUMP_NAMES.size(); i += 12) w << DUMP_NAMES.substr(i, 12);
        w.done();
    }
}

}  // namespace

void RIVDUM(Run& r) {
    static const Layout L_SCREEN("(12(/),28X,'Simulation Time is ',F7.2)");
    static const Layout L_SEGMENT(
        "(1X,I5,2X,F10.4,3X,/,E11.3,E11.3,E11.3,E11.3,5X,F5.2,6X,I4,/,(6(E11.3)))");
    State& s = r.s;

    if (s.dump_header_written == 0.0f) {
        if (r.opt.write_files) write_dump_header(r);
        s.dump_header_written = 1.0f;
    }
    s.TDAYS = store(wide(s.TIMEH) / 24.0f);

    CLRSCR(r);
    {
        Writer w = r.io.write(U_SCREEN, L_SCREEN);
        w << s.TDAYS;
        w.done();
    }

    // A run without files of its own writes no dump record (the screen
    // still shows the time).
    for (int j = 1; j <= s.NJ && r.opt.write_files; ++j) {
        Writer w = r.io.write(U_DUMP, L_SEGMENT);
        w << j << s.TDAYS << s.HEAD[j] << s.SEGDEP[j] << s.SEGFLO[j] << s.SEGDIR[j] << s.SEGVEL[j]
          << s.SEGTYP;
        for (int i = 0; i < 10; ++i) w << 0.0f;
        w.done();
    }
}

}  // namespace rivnet
