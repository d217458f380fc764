// A whole batch run of one deck, with the outputs its options ask for.
#include "frontend/batch.h"

#include <exception>
#include <memory>

#include "api/front_end.h"
#include "api/run_files.h"
#include "engine/work_lock.h"
#include "frontend/outputs.h"
#include "results/layout.h"

namespace rivnet {

int finish_run(Simulation& sim, std::FILE* out, std::FILE* err) {
    const RunResult& res = sim.run();
    if (out) std::fflush(out);
    if (res.status == RunStatus::Stopped) report(err, res.message);
    return res.exit_code;
}

int hold_working_folder(WorkLock& lock, const Options& opt, const std::string& deck, std::FILE* err) {
    if (lock.acquire(opt.work_dir, deck)) return 0;
    report(err, lock.refusal());
    return static_cast<int>(lock.busy() ? Exit::Busy : Exit::FileError);
}

std::unique_ptr<Run> console_run(Options opt, std::FILE* in, std::FILE* out, std::FILE* err, int& status) {
    std::unique_ptr<Run> run;
    try {
        run = std::make_unique<Run>();
    } catch (const std::exception& e) {
        report(err, std::string("rivnet: cannot set up the run: ") + e.what());
        status = static_cast<int>(Exit::Internal);
        return nullptr;
    }
    run->opt = std::move(opt);
    run->opt.warnings = err;   // the set-up's warnings, beside the stop messages
    run->io.set_keyboard(in);
    run->io.set_screen(out);
    if (!run->opt.quiet) use_message_file(*run, err);
    status = 0;
    return run;
}

int stopped_before_set_up(std::unique_ptr<Run> run, const RunStop& e, const FrontOutputs& outputs, std::FILE* out,
                          std::FILE* err) {
    Attachments att = run_outputs(outputs.results, outputs.report);   // the page of the stop
    Simulation sim = FrontEnd::adopt_stopped(std::move(run), static_cast<int>(e.code), e.what(), e.to_listing,
                                             std::move(att));
    if (out) std::fflush(out);
    report(err, sim.result().message);
    return sim.result().exit_code;
}

int run_opened(std::unique_ptr<Run> run, const OutputNames& names, const FrontOutputs& outputs, std::FILE* out,
               std::FILE* err, const std::function<void(Simulation&)>& prepare) {
    // The quality run, NetCDF, CSV, the page.
    Attachments att = run_outputs(outputs);
    Simulation sim = FrontEnd::adopt(std::move(run), names.listing, names.dump, std::move(att));
    if (prepare && sim.status() == RunStatus::Running) prepare(sim);
    return finish_run(sim, out, err);
}

int run_batch(FrontOptions opt, std::FILE* in, std::FILE* out, std::FILE* err,
              const std::function<void(Simulation&)>& prepare) {
    // The working folder is this run's alone, from before its first file to
    // after its last.
    WorkLock lock;
    if (int status = hold_working_folder(lock, opt, opt.deck, err)) return status;
    FrontOutputs outputs = opt;   // the front end's; the run gets the rest
    int status = 0;
    std::unique_ptr<Run> run = console_run(std::move(opt), in, out, err, status);
    if (!run) return status;
    if (run->opt.quiet) run->io.set_quiet(true);   // no dialogue to show
    OutputNames names;
    try {
        make_folder(run->opt.out_dir, "output folder");
        names = open_batch_deck(*run, {}, output_files(outputs));
    } catch (const RunStop& e) {
        return stopped_before_set_up(std::move(run), e, outputs, out, err);
    }
    return run_opened(std::move(run), names, outputs, out, err, prepare);
}

}  // namespace rivnet
