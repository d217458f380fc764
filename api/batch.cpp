// A whole batch run of one deck.
#include "api/batch.h"

#include <exception>
#include <memory>

#include "api/run_files.h"
#include "engine/work_lock.h"

namespace rivnet {

int finish_run(Simulation& sim, std::FILE* out, std::FILE* err) {
    const RunResult& res = sim.run();
    if (out) std::fflush(out);
    if (res.status == RunStatus::Stopped) report(err, res.message);
    return res.exit_code;
}

int run_batch(Options opt, std::FILE* in, std::FILE* out, std::FILE* err, TestHooks hooks,
              const std::function<void(Simulation&)>& prepare) {
    // The working folder is this run's alone, from before its first file to
    // after its last.
    WorkLock lock;
    if (!lock.acquire(opt.work_dir, opt.deck)) {
        report(err, lock.refusal());
        return static_cast<int>(lock.busy() ? Exit::Busy : Exit::FileError);
    }
    std::unique_ptr<Run> run;
    try {
        run = std::make_unique<Run>();
    } catch (const std::exception& e) {
        report(err, std::string("rivnet: cannot set up the run: ") + e.what());
        return static_cast<int>(Exit::Internal);
    }
    run->opt = std::move(opt);
    run->test = std::move(hooks);
    run->io.set_keyboard(in);
    run->io.set_screen(out);
    if (run->opt.quiet) run->io.set_quiet(true);   // no dialogue to show
    if (!run->opt.quiet) use_message_file(*run, err);
    OutputNames names;
    try {
        make_folder(run->opt.out_dir, "output folder");
        names = open_batch_deck(*run);
    } catch (const RunStop& e) {
        Simulation sim = Simulation::adopt_stopped(std::move(run), static_cast<int>(e.code), e.what(),
                                                   e.to_listing);
        if (out) std::fflush(out);
        report(err, sim.result().message);
        return sim.result().exit_code;
    }
    Simulation sim = Simulation::adopt(std::move(run), names.listing, names.dump);
    if (prepare && sim.status() == RunStatus::Running) prepare(sim);
    return finish_run(sim, out, err);
}

}  // namespace rivnet
