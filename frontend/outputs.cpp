// The outputs of a run, as its options choose them.
#include "frontend/outputs.h"

#include <filesystem>

#include "report/run_report.h"
#include "results/layout.h"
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

FrontEndFiles output_files(FrontOutputs& o) {
    FrontEndFiles f;
    const ResultOptions& r = o.results;
    if (!r.netcdf.empty()) f.outputs.push_back({r.netcdf, "the --netcdf file", true, "the NetCDF file"});
    if (!o.report.empty()) f.outputs.push_back({o.report, "the --report page", true, "the run report"});
    if (!r.csv_dir.empty()) {
        f.folders.push_back({r.csv_dir, "the --csv folder"});
        for (const char* name : {"heads.csv", "velocities.csv", "flows.csv"})
            f.outputs.push_back({(std::filesystem::path(r.csv_dir) / name).string(),
                                 std::string("the --csv file ") + name, true, "the CSV file", true});
    }
    if (!r.coordinates.empty()) f.inputs.push_back({r.coordinates, "the coordinates file", false});
    f.check = [&o] { check_result_inputs(o.results); };
    f.refused = [&o] { o.report.clear(); };
    return f;
}

}  // namespace rivnet
