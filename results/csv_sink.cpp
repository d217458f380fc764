// The recorder's CSV files: heads.csv (one column per junction),
// velocities.csv and flows.csv (one per channel). Each value is the shortest
// decimal form that reads back to the same 32-bit real. A card deck's
// columns are J1.. and C1..; a model description's are its junction and
// channel IDs, and its stations have a file of their own, stations.csv
// ("NAME head", "NAME flow", "NAME velocity" for each; no flow or velocity
// at a station on a junction: the field is empty).
//
// With a quality run in the same run, each constituent has a file of its own
// (NAME.csv, or quality_NAME.csv where NAME is one of the files above):
// time_h, [date_time,] cycle as the others, quality_cycle (the cycle of the
// quality state the row comes from: the latest quality step at or before the
// record's cycle) and one column per junction, headed as heads.csv. The
// quality run takes its steps when the summary writer hands it a period's
// blocks, so a row is written once its state is known; a record before the
// quality run starts has its fields empty.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include <unistd.h>

#include "engine/stop.h"
#include "records/atomic_file.h"
#include "results/sinks.h"

namespace rivnet {

void csv_header_field(std::string& b, const std::string& t) {
    if (t.find_first_of(",\"\r\n") == std::string::npos) {
        b += t;
        return;
    }
    b += '"';
    for (char c : t) {
        if (c == '"') b += '"';
        b += c;
    }
    b += '"';
}

namespace {

// A CSV file written to a temporary beside it (records/atomic_file.h) and
// renamed into place when it is closed.
class CsvFile {
public:
    void open(const std::string& path) {
        path_ = path;
        std::string why;
        f_ = create_temporary(path, tmp_, why);
        if (!f_) stop_run(Exit::FileError, "rivnet: cannot open the CSV file " + path + ": " + why);
    }
    std::string& buffer() { return buf_; }
    // Bytes of the file so far, written or waiting.
    long size() const { return written_ + static_cast<long>(buf_.size()); }
    // Cuts the file back to its first `bytes` bytes.
    void cut(long bytes) {
        if (!f_) return;
        if (bytes >= written_) {
            buf_.resize(static_cast<std::size_t>(bytes - written_));
            return;
        }
        buf_.clear();
        if (::ftruncate(::fileno(f_), bytes) != 0 || ::lseek(::fileno(f_), bytes, SEEK_SET) != bytes)
            stop_run(Exit::FileError, "rivnet: cannot write the CSV file " + path_);
        written_ = bytes;
    }
    // Writes what is buffered, whole records, in one write(2) call with
    // SIGINT and SIGTERM held off until it returns: a second signal (which
    // ends the program at once) or a stop lands between two writes, so the
    // temporary ends on a whole line. Only SIGKILL during the write itself
    // can cut its last line.
    void flush() {
        if (!f_ || buf_.empty()) return;
        sigset_t hold, was;
        sigemptyset(&hold);
        sigaddset(&hold, SIGINT);
        sigaddset(&hold, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &hold, &was);
        const int fd = ::fileno(f_);
        std::size_t done = 0;
        int e = 0;
        while (done < buf_.size()) {
            const ssize_t n = ::write(fd, buf_.data() + done, buf_.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                e = n < 0 ? errno : ENOSPC;
                break;
            }
        }
        pthread_sigmask(SIG_SETMASK, &was, nullptr);
        written_ += static_cast<long>(done);
        buf_.clear();
        if (e) stop_run(Exit::FileError, "rivnet: cannot write the CSV file " + path_ + " (" + std::strerror(e) + ")");
    }
    // Writes what is buffered and closes the temporary: "" or why the file
    // could not be completed.
    std::string complete() noexcept {
        if (!f_) return {};
        std::string failed;
        try {
            flush();
        } catch (const std::exception& e) {
            failed = e.what();
        }
        errno = 0;
        if (std::fclose(f_) != 0 && failed.empty())
            failed = "rivnet: cannot write the CSV file " + path_ + " (" + std::strerror(errno ? errno : EIO) + ")";
        f_ = nullptr;
        return failed;
    }
    // Renames the completed temporary into place: "" or why not.
    std::string place() noexcept {
        if (tmp_.empty()) return {};
        const std::string why = rename_into_place(tmp_, path_);
        tmp_.clear();
        return why.empty() ? why : "rivnet: cannot put the CSV file " + path_ + " in place: " + why;
    }
    void discard() noexcept {
        if (f_) std::fclose(f_);
        f_ = nullptr;
        std::error_code ec;
        if (!tmp_.empty()) std::filesystem::remove(tmp_, ec);
        tmp_.clear();
    }
    ~CsvFile() { discard(); }

private:
    std::string path_, tmp_, buf_;
    long written_ = 0;   // bytes in the file
    std::FILE* f_ = nullptr;
};

template <class T>
void put(std::string& b, T v) {
    // to_chars ignores the locale, so the decimal mark stays a point, and it adds no terminator:
    // r.ptr marks the end.
    char t[48];
    const auto r = std::to_chars(t, t + sizeof t, v);
    b.append(t, r.ptr);
}

class CsvSink : public RecordSink {
public:
    explicit CsvSink(std::string dir) : dir_(std::move(dir)) {}

    void begin(const RecordedNetwork& net) override {
        net_ = &net;
        std::error_code ec, ignored;
        std::filesystem::create_directories(dir_, ec);
        if (!std::filesystem::is_directory(dir_, ignored))
            stop_run(Exit::FileError, "rivnet: cannot make the CSV folder " + dir_ +
                                          (ec ? " (" + ec.message() + ")" : std::string()));
        const char* names[4] = {"heads.csv", "velocities.csv", "flows.csv", "stations.csv"};
        stations_ = net.names.stations;
        files_used_ = stations_.empty() ? 3 : 4;
        for (int k = 0; k < files_used_; ++k) {
            files_[k].open((std::filesystem::path(dir_) / names[k]).string());
            std::string& b = files_[k].buffer();
            b += net.reference_given ? "time_h,date_time,cycle" : "time_h,cycle";
            if (k == 3) {
                for (const StationPoint& st : stations_)
                    for (const char* what : {" head", " flow", " velocity"}) {
                        b += ',';
                        csv_header_field(b, st.name + what);
                    }
                b += '\n';
                continue;
            }
            const int n = k == 0 ? net.junctions : net.channels;
            const std::vector<std::string>& ids = k == 0 ? net.names.junction_id : net.names.channel_id;
            for (int i = 1; i <= n; ++i) {
                if (static_cast<std::size_t>(i) <= ids.size()) {
                    b += ',';
                    csv_header_field(b, ids[static_cast<std::size_t>(i) - 1]);
                    continue;
                }
                b += k == 0 ? ",J" : ",C";
                put(b, i);
            }
            b += '\n';
            ends_[k].assign(1, files_[k].size());   // the header's end
        }
        begin_computed(net);
        flush();
    }

    void record(const Frame& f) override {
        const std::span<const float> v[3] = {f.head, f.velocity, f.flow};
        for (int k = 0; k < files_used_; ++k) {
            std::string& b = files_[k].buffer();
            put(b, (f.time - net_->start_seconds) / 3600.0);
            if (net_->reference_given) {
                b += ',';
                b += iso_date_time(net_->reference, f.time);
            }
            b += ',';
            put(b, f.cycle);
            if (k == 3) {
                for (const StationPoint& st : stations_) {
                    const StationValues x = station_values(st, f.head, f.flow, f.velocity);
                    for (float y : {x.head, x.flow, x.velocity}) {
                        b += ',';
                        if (y == y) put(b, y);
                    }
                }
            } else {
                for (float x : v[k]) {
                    b += ',';
                    put(b, x);
                }
            }
            b += '\n';
            ends_[k].push_back(files_[k].size());
        }
        if (source_) {
            waiting_.push_back({f.cycle, f.time});
            fill_computed(false);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last_flush_ >= std::chrono::seconds(1) || files_[0].buffer().size() > (1u << 20)) flush();
    }

    void rewind(std::size_t records, const void*) override {
        for (int k = 0; k < 3; ++k) {
            if (records + 1 >= ends_[k].size()) continue;
            ends_[k].resize(records + 1);
            files_[k].cut(ends_[k].back());
        }
        // The constituents' rows: those written are cut back, those waiting
        // for their quality state forgotten.
        const std::size_t written = computed_ends_.empty() ? 0 : computed_ends_.size() - 1;
        if (records < written) {
            computed_ends_.resize(records + 1);
            waiting_.clear();
            for (std::size_t k = 0; k < computed_files_.size(); ++k) computed_files_[k].cut(computed_ends_.back()[k]);
        } else {
            waiting_.resize(std::min(waiting_.size(), records - written));
        }
    }

    std::string finish(const std::string&, const Balance&) noexcept override {
        // The files replace the earlier ones together, or none does.
        std::string failed;
        try {
            if (source_) fill_computed(true);
        } catch (const std::exception& e) {
            failed = e.what();
        }
        std::vector<CsvFile*> all;
        for (int k = 0; k < files_used_; ++k) all.push_back(&files_[k]);
        for (CsvFile& f : computed_files_) all.push_back(&f);
        for (CsvFile* f : all) {
            std::string why = f->complete();
            if (failed.empty()) failed = std::move(why);
        }
        for (CsvFile* f : all) {
            if (!failed.empty()) {
                f->discard();
                continue;
            }
            failed = f->place();
        }
        return failed;
    }

private:
    void flush() {
        for (CsvFile& f : files_) f.flush();
        for (CsvFile& f : computed_files_) f.flush();
        last_flush_ = std::chrono::steady_clock::now();
    }

    // The constituents' files, each with the header of heads.csv and the
    // quality cycle.
    void begin_computed(const RecordedNetwork& net) {
        if (!net.computed_by || net.computed.empty()) return;
        source_ = net.computed_by;
        const std::set<std::string> taken = {"heads", "velocities", "flows", "stations"};
        computed_files_ = std::vector<CsvFile>(net.computed.size());
        values_.assign(net.computed.size(), std::vector<float>(static_cast<std::size_t>(net.junctions)));
        std::vector<long> ends;
        for (std::size_t k = 0; k < net.computed.size(); ++k) {
            const std::string& name = net.computed[k].name;
            const std::string file = (taken.count(name) ? "quality_" : "") + name + ".csv";
            CsvFile& f = computed_files_[k];
            f.open((std::filesystem::path(dir_) / file).string());
            std::string& b = f.buffer();
            b += net.reference_given ? "time_h,date_time,cycle,quality_cycle" : "time_h,cycle,quality_cycle";
            for (int i = 1; i <= net.junctions; ++i) {
                b += ',';
                if (static_cast<std::size_t>(i) <= net.names.junction_id.size()) {
                    csv_header_field(b, net.names.junction_id[static_cast<std::size_t>(i) - 1]);
                } else {
                    b += 'J';
                    put(b, i);
                }
            }
            b += '\n';
            ends.push_back(f.size());
        }
        computed_ends_.assign(1, ends);
    }

    // Writes the rows of the records waiting for their quality state, as far
    // as it is known (`final`: all).
    void fill_computed(bool final) {
        std::size_t done = 0;
        for (; done < waiting_.size(); ++done) {
            const auto [cycle, time] = waiting_[done];
            const int from = source_->at(cycle, final, values_);
            if (from == ComputedSeries::NOT_YET) break;
            std::vector<long> ends;
            for (std::size_t k = 0; k < computed_files_.size(); ++k) {
                std::string& b = computed_files_[k].buffer();
                put(b, (time - net_->start_seconds) / 3600.0);
                if (net_->reference_given) {
                    b += ',';
                    b += iso_date_time(net_->reference, time);
                }
                b += ',';
                put(b, cycle);
                b += ',';
                if (from != ComputedSeries::NONE) put(b, from);
                for (float x : values_[k]) {
                    b += ',';
                    if (from != ComputedSeries::NONE) put(b, x);
                }
                b += '\n';
                ends.push_back(computed_files_[k].size());
            }
            computed_ends_.push_back(std::move(ends));
        }
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(done));
    }
    std::string dir_;
    const RecordedNetwork* net_ = nullptr;
    CsvFile files_[4];
    int files_used_ = 3;                   // 4 with stations.csv
    std::vector<StationPoint> stations_;
    std::vector<long> ends_[4];   // each file's size after its header and after each record
    // The constituents of a quality run in the same run.
    std::shared_ptr<const ComputedSeries> source_;
    std::vector<CsvFile> computed_files_;
    std::vector<std::vector<long>> computed_ends_;      // sizes after the header and after each row written
    std::vector<std::pair<int, double>> waiting_;       // records (cycle, time) whose rows wait for their state
    std::vector<std::vector<float>> values_;
    std::chrono::steady_clock::time_point last_flush_;
};

}  // namespace

std::unique_ptr<RecordSink> csv_sink(const std::string& dir) { return std::make_unique<CsvSink>(dir); }

}  // namespace rivnet
