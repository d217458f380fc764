// The console of a batch run: the header and the end summary.
#include "driver/console.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "api/front_end.h"
#include "balance/balance.h"
#include "run/run.h"
#include "state/state.h"
#include "rivnet/version.h"

namespace rivnet {
namespace {

bool changed(const struct stat& a, const struct stat& b) {
    return a.st_ino != b.st_ino || a.st_dev != b.st_dev || a.st_size != b.st_size ||
           a.st_mtim.tv_sec != b.st_mtim.tv_sec || a.st_mtim.tv_nsec != b.st_mtim.tv_nsec;
}

std::string plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void BatchConsole::set_up(Simulation& sim, const FrontOutputs& outputs) {
    const Run& r = FrontEnd::run(sim);
    const State& s = r.s;
    set_up_ = true;
    std::fprintf(out_, "rivnet %s: %s\n", version(), r.opt.deck.c_str());
    for (const std::string& t : {title_text(s.TITLE1), title_text(s.TITLE2)})
        if (!t.empty()) std::fprintf(out_, "  %s\n", t.c_str());
    const long cycles = std::max(0L, static_cast<long>(s.NCYC) - s.ICYC1 + 1);
    const double days = static_cast<double>(cycles) * static_cast<double>(s.DELT) / 86400.0;
    std::fprintf(out_, "  %s, %s, %s; %s of %g s (%.2f days)%s\n", plural(s.NJ, "junction", "junctions").c_str(),
                 plural(s.NC, "channel", "channels").c_str(),
                 plural(s.NSEA, "seaward boundary", "seaward boundaries").c_str(),
                 plural(cycles, "cycle", "cycles").c_str(), static_cast<double>(s.DELT), days,
                 s.ICYC1 > 1 ? (", from cycle " + std::to_string(s.ICYC1)).c_str() : "");
    std::fflush(out_);

    // The files: those the set-up opened are this run's; the others count
    // when they are new or changed at the end.
    auto add = [this](const std::string& path, bool written) {
        if (path.empty()) return;
        for (const Candidate& c : files_)
            if (c.path == path) return;
        Candidate c;
        c.path = path;
        c.written = written;
        c.existed = ::stat(path.c_str(), &c.before) == 0;
        files_.push_back(c);
    };
    const std::string listing = r.io.file_name(U_LISTING);
    add(listing, true);
    add(r.io.file_name(U_DUMP), true);
    add(balance_file_name(listing), false);
    add(r.fixed_file("SUMRY2.OUT"), false);
    add(r.fixed_file("RESTART.OUT"), false);
    add(r.io.file_name(U_SCRATCH), true);
    add(outputs.results.netcdf, false);
    if (!outputs.results.csv_dir.empty())
        for (const char* f : {"heads.csv", "velocities.csv", "flows.csv"}) add(outputs.results.csv_dir + "/" + f, false);
    add(outputs.report, false);
    // The folders whose new or changed files are the run's too: the
    // listing's, the working folder and the CSV folder (which also takes a
    // quality scenario's constituent files).
    std::vector<std::string> watched = {std::filesystem::path(listing).parent_path().string(), r.opt.work_dir};
    if (!outputs.results.csv_dir.empty()) watched.push_back(outputs.results.csv_dir);
    for (const std::string& folder : watched) {
        const std::string f = folder.empty() ? "." : std::filesystem::path(folder).lexically_normal().string();
        if (std::find(folders_.begin(), folders_.end(), f) != folders_.end()) continue;
        folders_.push_back(f);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(f, ec)) {
            Candidate c;
            c.path = e.path().lexically_normal().string();
            c.existed = ::stat(c.path.c_str(), &c.before) == 0;
            seen_.push_back(c);
        }
    }
    sim.on_end([this](const Simulation& ended, const RunResult& res) {
        result_ = res;
        days_ = static_cast<double>(FrontEnd::run(ended).s.TIME) / 86400.0;
    });
}

void BatchConsole::finish(int status) {
    if (!set_up_) return;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (result_.status == RunStatus::Completed)
        std::fprintf(out_, "completed: cycle %d, %.2f days, in %.2f s (exit status %d)\n", result_.cycle, days_,
                     wall, status);
    else
        std::fprintf(out_, "stopped after cycle %d, %.2f days, in %.2f s (exit status %d; the message is on "
                           "standard error)\n",
                     result_.cycle, days_, wall, status);
    // New or changed files in the folders, after the ones named above.
    std::vector<Candidate> all = files_;
    std::vector<Candidate> extra;
    auto named = [&all](const std::string& p) {
        for (const Candidate& c : all)
            if (std::filesystem::path(c.path).lexically_normal() == std::filesystem::path(p)) return true;
        return false;
    };
    for (const std::string& f : folders_) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(f, ec)) {
            const std::string path = e.path().lexically_normal().string();
            const std::string name = e.path().filename().string();
            if (named(path) || name == ".rivnet.lock" || name.ends_with(".tmp")) continue;
            Candidate c;
            c.path = path;
            for (const Candidate& was : seen_)
                if (was.path == path) c = was;
            extra.push_back(c);
        }
    }
    std::sort(extra.begin(), extra.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
    all.insert(all.end(), extra.begin(), extra.end());
    std::string lines;
    std::size_t width = 0;
    std::vector<struct stat> streams;
    for (std::FILE* f : {out_, err_}) {
        struct stat st {};
        if (f && ::fstat(::fileno(f), &st) == 0) streams.push_back(st);
    }
    std::vector<const Candidate*> shown;
    for (const Candidate& c : all) {
        struct stat now {};
        if (::stat(c.path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) continue;
        if (std::any_of(streams.begin(), streams.end(),
                        [&now](const struct stat& s) { return s.st_dev == now.st_dev && s.st_ino == now.st_ino; }))
            continue;
        if (!c.written && c.existed && !changed(c.before, now)) continue;
        shown.push_back(&c);
        width = std::max(width, c.path.size());
    }
    for (const Candidate* p : shown) {
        const Candidate& c = *p;
        struct stat now {};
        if (::stat(c.path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) continue;
        if (!c.written && c.existed && !changed(c.before, now)) continue;
        char line[512];
        std::snprintf(line, sizeof line, "  %-*s %10lld bytes\n", static_cast<int>(width), c.path.c_str(),
                      static_cast<long long>(now.st_size));
        lines += line;
    }
    std::fprintf(out_, lines.empty() ? "no files written\n" : "files written:\n%s", lines.c_str());
    std::fflush(out_);
}

}  // namespace rivnet
