// The outputs of a run, as its options choose them.
#include "frontend/outputs.h"

#include "report/run_report.h"
#include "results/outputs.h"

namespace rivnet {

Attachments run_outputs(const ResultOptions& results, const std::string& report) {
    Attachments out;
    if (auto data = data_outputs(results)) out.push_back(data);
    if (!report.empty())
        out.push_back(std::make_shared<page::RunReport>(report, page::MAX_POINTS, results.coordinates, results.crs));
    return out;
}

}  // namespace rivnet
