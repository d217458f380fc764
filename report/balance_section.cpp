// The continuity-balance section of the page: the run's balance
// (balance/balance.h) with the same rows and figures as NAME.BAL: initial
// and final storage, the constant and variable inflows and withdrawals, the
// exchange through each seaward boundary, the continuity error in m3 and in
// per cent of the volume moved, and the junctions with the largest
// imbalance.
#include "report/encode.h"
#include "report/page_parts.h"
#include "balance/balance.h"

namespace rivnet::page {

std::string balance_html(const Run& r, const RunReport&, const PageFacts& f) {
    std::string h = "<section id=\"balance\" data-slot=\"continuity-balance\"><h2>Continuity balance</h2>\n";
    const Balance b = balance_of(r.s);
    if (!b.started) return h + "<p>No cycle was computed.</p>\n</section>\n";
    h += format("<p class=\"note\">Cycles %d to %d (%.0f s), as in the balance file beside the listing. "
                "Inflows and exchanges are positive into the network.</p>\n",
                b.first_cycle, b.last_cycle, b.seconds);
    h += "<table class=\"balance\">\n";
    for (const BalanceSection& sec : balance_sections(b, r.s, f.names)) {
        if (!sec.heading.empty()) h += "<tr class=\"heading\"><th colspan=\"3\">" + html_escape(sec.heading) + "</th></tr>\n";
        else h += "<tr class=\"gap\"><td colspan=\"3\"></td></tr>\n";
        for (const BalanceRow& row : sec.rows)
            h += "<tr><th>" + html_escape(row.label) + "</th><td>" + format("%.*f", row.decimals, row.value) +
                 "</td><td>" + html_escape(row.unit) + "</td></tr>\n";
    }
    return h + "</table>\n</section>\n";
}

}  // namespace rivnet::page
