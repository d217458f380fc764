// The outputs of a run, as its options choose them.
#include "frontend/outputs.h"

#include "report/run_report.h"
#include "results/outputs.h"
#include "transport/same_run.h"

namespace rivnet {

Attachments run_outputs(const ResultOptions& results, const std::string& report, const std::string& quality,
                        std::shared_ptr<const ComputedSeries>* quality_series) {
    Attachments out;
    QualityOutputs q;
    if (!quality.empty()) {
        q = quality_outputs(quality);
        out.push_back(q.attachment);
        if (quality_series) *quality_series = q.series;
    }
    if (auto data = data_outputs(results)) {
        if (q.series) data->add_computed(q.series);
        out.push_back(data);
    }
    if (!report.empty()) {
        auto page = std::make_shared<page::RunReport>(report, page::MAX_POINTS, results.coordinates, results.crs);
        if (q.series) page->add_quality(q.series);
        out.push_back(page);
    }
    return out;
}

}  // namespace rivnet
