// The hydraulic conditions page and the end line of the listing.
//
// Every row shows a channel as seen from the junction of the row: values are
// stored positive from the channel's lower- to its higher-numbered junction,
// so under the higher-numbered end they are printed with their signs
// reversed. A positive velocity or flow then means water leaving the
// junction, a positive acceleration one away from it.
#include "hydraulics/hydraulics.h"
#include "records/widen.h"

namespace rivnet {

void print_conditions(Run& r) {
    // clang-format off
    static const Layout L_HEADER("(1H1,/5X,113(1H*),//40X,'HYDRAULIC CONDITIONS AT CYCLE ',I5,6X,'TIME = ',F7.2,' HOURS',//5X,113(1H*),//87X,'ACCELERATION TERMS'/69X,43(1H=),/10X,'JUNCTION      HEAD         CHANNEL     VELOCITY     FLOW','     MOMENTUM      FRICTION     GRAVITY         WIND',/5X,113(1H=))");
    // clang-format on
    static const WideningLayout L_FIRST(
        "(/12X,I3,7X,F7.3,9X,I3,7X,F7.3,2X,F9.1,3X,E10.4,3X,E10.4,3X,E10.4,3X,E10.4)");
    static const WideningLayout L_MORE("(38X,I3,7X,F7.3,2X,F9.1,3X,E10.4,3X,E10.4,3X,E10.4,3X,E10.4)");

    const State& s = r.s;
    {
        // A cycle number too wide for its I5 takes the blanks before the
        // text (40X), so that the rest of the line stays where it is.
        const int extra = columns_taken(int_columns(s.ICYC), 5, 40);
        std::string wider;
        if (extra > 0) {
            wider = L_HEADER.text();
            const std::string at = "40X,'HYDRAULIC CONDITIONS AT CYCLE ',I5";
            wider.replace(wider.find(at), at.size(),
                          std::to_string(40 - extra) + "X,'HYDRAULIC CONDITIONS AT CYCLE ',I" + std::to_string(5 + extra));
        }
        Writer w = r.io.write(U_LISTING, extra > 0 ? layout_of(wider) : L_HEADER);
        w << s.ICYC << s.TIMEH;
        w.done();
    }
    for (int k = 1; k <= s.NJPRT; ++k) {
        const int j = s.JPRT[k];
        for (int l = 1; l <= MAXJC; ++l) {
            const int n = s.JCHAN[j][l];
            if (n == 0) break;
            const bool low_end = (j == s.JEND[n][1]);
            auto seen = [low_end](real v) { return low_end ? v : -v; };
            Writer w = r.io.write(U_LISTING, l == 1 ? L_FIRST.fitting({j, n}) : L_MORE.fitting({n}));
            if (l == 1) w << j << s.HEAD[j];
            w << n << seen(s.VEL[n]) << seen(s.FLOW[n]) << seen(s.ACMOM[n]) << seen(s.ACFRIC[n])
              << seen(s.ACGRAV[n]) << seen(s.ACWIND[n]);
            w.done();
        }
    }
}

void write_end_line(Run& r) {
    static const Layout L_END("(///20X,'END OF ',I5,' CYCLE SIMULATION')");
    // A cycle number too wide for its I5 takes the blanks before the text.
    const int extra = columns_taken(int_columns(r.s.LSTCYC), 5, 20);
    const Layout& l = extra > 0 ? layout_of("(///" + std::to_string(20 - extra) + "X,'END OF ',I" +
                                            std::to_string(5 + extra) + ",' CYCLE SIMULATION')")
                                : L_END;
    Writer w = r.io.write(U_LISTING, l);
    w << r.s.LSTCYC;
    w.done();
}

}  // namespace rivnet
