// The run report's recorder hook, the atomic write and the command line's
// session.
#include "report/run_report.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/stop.h"

namespace rivnet::page {

namespace fs = std::filesystem;

RunReport::RunReport(std::string path, int max_points) : path_(std::move(path)), series_(max_points) {}

void RunReport::observe(const Run& r) {
    const State& s = r.s;
    if (!started_) {
        nj_ = s.NJ;
        nc_ = s.NC;
        series_.reset(nj_ + nc_);
        extremes_.reset(nj_, nc_);
        row_.assign(static_cast<std::size_t>(nj_ + nc_), 0.0f);
        started_ = true;
    }
    for (int j = 1; j <= nj_; ++j) row_[j - 1] = s.HEAD[j];
    for (int n = 1; n <= nc_; ++n) row_[nj_ + n - 1] = s.FLOW[n];
    series_.add(s.TIME, row_.data());
    extremes_.add(s);
}

namespace {

// A file beside `path`, in the same folder so that a rename replaces it.
std::string temporary_beside(const std::string& path) {
    return path + ".tmp" + std::to_string(static_cast<long>(::getpid()));
}

[[noreturn]] void cannot_write(const std::string& path, const std::string& why) {
    stop_run(Exit::FileError, "rivnet: cannot write the run report " + path + ": " + why);
}

}  // namespace

void RunReport::check_writable() const {
    std::error_code ec;
    if (fs::is_directory(path_, ec)) cannot_write(path_, "it is a directory");
    const std::string tmp = temporary_beside(path_);
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) cannot_write(path_, std::strerror(errno));
    std::fclose(f);
    fs::remove(tmp, ec);
}

void RunReport::write(const Run& r, const Outcome& outcome) const {
    const std::string page = render(r, outcome);
    const std::string tmp = temporary_beside(path_);
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) cannot_write(path_, std::strerror(errno));
    const bool wrote = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    const int write_errno = errno;
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!wrote || !closed) {
        fs::remove(tmp, ec);
        cannot_write(path_, std::strerror(wrote ? errno : write_errno));
    }
    fs::rename(tmp, path_, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        cannot_write(path_, ec.message());
    }
}

std::unique_ptr<ReportSession> ReportSession::start(Run& r) {
    if (r.opt.report.empty()) return nullptr;
    std::unique_ptr<ReportSession> session(new ReportSession(r.opt.report));
    session->report_.check_writable();
    ReportSession* self = session.get();
    r.on_cycle.add([self](const Run& run) { self->report_.observe(run); });
    return session;
}

void ReportSession::ended(const Run& r, RunResult& result) noexcept {
    if (done_) return;
    done_ = true;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const bool completed = result.status == RunStatus::Completed;
    try {
        report_.write(r, Outcome{completed, result.exit_code, result.message, wall});
    } catch (const std::exception& e) {
        if (completed) {
            result.status = RunStatus::Stopped;
            result.exit_code = static_cast<int>(Exit::FileError);
            result.message = e.what();
        } else {
            result.message += std::string(result.message.empty() ? "" : "\n") + e.what();
        }
    }
}

}  // namespace rivnet::page
