// Opening a simulation: the run object from the options, the working
// folder's lock, the deck and the run's set-up with the front end's
// attachments, and a run that stopped before it could be set up.
#include "rivnet/simulation.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "api/front_end.h"
#include "api/run_files.h"
#include "api/simulation_impl.h"
#include "run/messages.h"
#include "run/run.h"
#include "hydraulics/hydraulics.h"

namespace rivnet {
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> next_serial{1};

std::unique_ptr<Run> new_run(SimulationOptions& opt) {
    auto run = std::make_unique<Run>();
    if (opt.work_dir.empty()) opt.work_dir = ".";
    std::error_code ec;
    fs::create_directories(opt.work_dir, ec);
    run->opt.quiet = opt.quiet;
    run->opt.work_dir = opt.work_dir;
    run->opt.restart_from = opt.restart_from;
    run->opt.message_file = opt.message_file;
    run->opt.max_junctions = opt.max_junctions;
    run->opt.max_channels = opt.max_channels;
    run->opt.strict = opt.strict;
    run->opt.write_files = opt.write_files;
    run->io.set_quiet(opt.quiet);
    if (!opt.quiet) run->opt.message_file = find_message_file(*run);
    return run;
}

// Takes the working folder for an API run: null, with the command line's
// status and message in `stop`, when it cannot be had.
std::unique_ptr<WorkLock> take_folder(const std::string& dir, const std::string& deck, Exit& code,
                                      std::string& why) {
    auto lock = std::make_unique<WorkLock>();
    if (lock->acquire(dir.empty() ? "." : dir, deck)) return lock;
    code = lock->busy() ? Exit::Busy : Exit::FileError;
    why = lock->refusal();
    return nullptr;
}

Simulation open_in_held_folder(const std::string& deck_path, SimulationOptions opt, Attachments att,
                               std::unique_ptr<WorkLock> lock);

}  // namespace

Simulation::Simulation(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {
    engine_->owner = this;
    engine_->serial = next_serial.fetch_add(1);
}
Simulation::Simulation(Simulation&& o) noexcept : engine_(std::move(o.engine_)) {
    if (engine_) engine_->owner = this;
}
Simulation& Simulation::operator=(Simulation&& o) noexcept {
    engine_ = std::move(o.engine_);
    if (engine_) engine_->owner = this;
    return *this;
}
Simulation::~Simulation() = default;

Run& FrontEnd::run(Simulation& sim) { return *sim.engine_->run; }
const Run& FrontEnd::run(const Simulation& sim) { return *sim.engine_->run; }

Simulation FrontEnd::adopt(std::unique_ptr<Run> run, const std::string& listing, const std::string& dump,
                           Attachments att) {
    auto engine = std::make_unique<Simulation::Engine>();
    engine->deck = run->opt.deck;
    engine->run = std::move(run);
    Simulation sim(std::move(engine));
    Simulation::Engine& m = *sim.engine_;
    m.guarded([&] {
        Run& r = *m.run;
        for (const auto& a : att) {
            a->check(r);
            m.attachments.push_back(a);
            m.attachment_ids.push_back(++m.last_id);
        }
        open_output(r, U_LISTING, r.own_file(listing), "listing file");
        open_output(r, U_DUMP, r.own_file(dump), "dump file");
        if (r.opt.quiet) r.io.set_quiet(true);
        GETMES(r, 2);
        r.s.ISOPEN = 0;
        set_up(r);
        if (r.opt.write_files) m.listing = listing;   // NAME.BAL goes beside it
        begin_cycles(r);
        m.result.cycle = m.completed_cycle();
        for (const auto& a : m.attachments) a->begin(sim);
        if (!cycles_left(r)) m.complete();
    });
    return sim;
}

Simulation FrontEnd::adopt_stopped(std::unique_ptr<Run> run, int exit_code, const std::string& message,
                                   bool to_listing, Attachments att) {
    auto engine = std::make_unique<Simulation::Engine>();
    engine->deck = run->opt.deck;
    engine->run = std::move(run);
    Simulation sim(std::move(engine));
    Simulation::Engine& m = *sim.engine_;
    for (const auto& a : att) {
        try {
            a->check(*m.run);
        } catch (const RunStop&) {
            // A file that cannot be written is not written; the run's own
            // stop is the one to report.
            continue;
        }
        m.attachments.push_back(a);
        m.attachment_ids.push_back(++m.last_id);
    }
    m.stopped(RunStop(static_cast<Exit>(exit_code), message, to_listing));
    m.result.cycle = 0;
    return sim;
}

namespace {

Simulation open_in_held_folder(const std::string& deck_path, SimulationOptions opt, Attachments att,
                               std::unique_ptr<WorkLock> lock) {
    std::unique_ptr<Run> run = new_run(opt);
    run->opt.deck = deck_path;
    OutputNames names;
    try {
        if (!opt.out_dir.empty()) {
            std::error_code ec;
            fs::create_directories(opt.out_dir, ec);
        }
        names = open_batch_deck(*run, opt.out_dir);
    } catch (const RunStop& e) {
        return FrontEnd::adopt_stopped(std::move(run), static_cast<int>(e.code), e.what(), e.to_listing,
                                       std::move(att));
    }
    run->opt.write_restart = opt.write_restart;
    Simulation sim = FrontEnd::adopt(std::move(run), names.listing, names.dump, std::move(att));
    // The folder stays taken while the run goes on; a run that ended in its
    // set-up gives it up at once.
    if (sim.status() == RunStatus::Running) FrontEnd::hold_folder(sim, std::move(lock));
    return sim;
}

Simulation refused_folder(SimulationOptions opt, const std::string& deck_path, Exit code, const std::string& why,
                          Attachments att) {
    std::unique_ptr<Run> run = new_run(opt);
    run->opt.deck = deck_path;
    return FrontEnd::adopt_stopped(std::move(run), static_cast<int>(code), why, false, std::move(att));
}

}  // namespace

void FrontEnd::hold_folder(Simulation& sim, std::unique_ptr<WorkLock> lock) {
    sim.engine_->lock = std::move(lock);
    sim.engine_->api_folder = true;
}

namespace {
// "" or why the options are refused (before the folder is taken).
std::string refused_options(const SimulationOptions& opt) {
    for (auto [what, n] : {std::pair{"max_junctions", opt.max_junctions}, {"max_channels", opt.max_channels}})
        if (n < 0 || n > MAX_CAPACITY)
            return std::string("rivnet: ") + what + " is " + std::to_string(n) + "; it must be 0 (200) or 1 to " +
                   std::to_string(MAX_CAPACITY);
    return {};
}
}  // namespace

Simulation FrontEnd::open(const std::string& deck_path, SimulationOptions opt, Attachments att) {
    Exit code{};
    std::string why = refused_options(opt);
    if (!why.empty()) return refused_folder(std::move(opt), deck_path, Exit::Usage, why, {});
    std::unique_ptr<WorkLock> lock = take_folder(opt.work_dir, deck_path, code, why);
    if (!lock) return refused_folder(std::move(opt), deck_path, code, why, {});
    return open_in_held_folder(deck_path, std::move(opt), std::move(att), std::move(lock));
}

Simulation FrontEnd::from_text(const std::string& text, const std::string& name, SimulationOptions opt,
                               Attachments att) {
    if (opt.work_dir.empty()) opt.work_dir = ".";
    const fs::path deck = fs::path(opt.work_dir) / fs::path(name).filename();
    Exit code{};
    std::string why = refused_options(opt);
    if (!why.empty()) return refused_folder(std::move(opt), deck.string(), Exit::Usage, why, {});
    std::unique_ptr<WorkLock> lock = take_folder(opt.work_dir, deck.string(), code, why);
    if (!lock) return refused_folder(std::move(opt), deck.string(), code, why, {});
    std::FILE* f = std::fopen(deck.string().c_str(), "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) != 0) ok = false;
    }
    if (!ok)
        return refused_folder(std::move(opt), deck.string(), Exit::FileError,
                              "rivnet: cannot write the deck " + deck.string(), {});
    if (opt.out_dir.empty()) opt.out_dir = opt.work_dir;
    std::error_code ec;
    return open_in_held_folder(fs::absolute(deck, ec).string(), std::move(opt), std::move(att), std::move(lock));
}

void FrontEnd::attach(Simulation& sim, std::shared_ptr<Attachment> a) {
    Simulation::Engine& m = *sim.engine_;
    CallGuard::Hold hold(m.guard, false);
    m.attachments.push_back(a);
    m.attachment_ids.push_back(++m.last_id);
    if (m.result.status == RunStatus::Running) m.guarded([&] { a->begin(sim); });
}

Simulation Simulation::open(const std::string& deck_path, SimulationOptions opt) {
    return FrontEnd::open(deck_path, std::move(opt), {});
}

Simulation Simulation::from_text(const std::string& text, const std::string& name, SimulationOptions opt) {
    return FrontEnd::from_text(text, name, std::move(opt), {});
}


}  // namespace rivnet
