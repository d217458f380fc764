// The continuity-balance section of the page.
//
// The balance of a run (volumes brought in by the constant and variable
// flows and across the seaward boundaries, withdrawn, and held by the
// junctions, with the residual) is accounted by the results module; until
// the program carries it, the section keeps its place and says so. To fill
// it: render the run's balance here (the page's data may carry it too), in
// place of the note below.
#include "report/page_parts.h"

namespace rivnet::page {

std::string balance_html(const Run&, const RunReport&) {
    return "<section id=\"balance\" class=\"slot\" data-slot=\"continuity-balance\"><h2>Continuity balance</h2>\n"
           "<p class=\"pending\">Not available in this build: the volume balance of the run (inputs, "
           "withdrawals, flow across the seaward boundaries, change of storage and the residual) will be "
           "shown here.</p>\n</section>\n";
}

}  // namespace rivnet::page
