// The recorder's CSV files: heads.csv (one column per junction),
// velocities.csv and flows.csv (one per channel). Each value is the shortest
// decimal form that reads back to the same 32-bit real. A card deck's
// columns are J1.. and C1..; a model description's are its junction and
// channel IDs, and its stations have a file of their own, stations.csv
// ("NAME head", "NAME flow", "NAME velocity" for each; no flow or velocity
// at a station on a junction: the field is empty).
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "engine/stop.h"
#include "records/atomic_file.h"
#include "results/sinks.h"

namespace rivnet {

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
    char t[48];
    const auto r = std::to_chars(t, t + sizeof t, v);
    b.append(t, r.ptr);
}

// A header field as CSV quotes it: in double quotes (inner quotes doubled)
// when it holds a comma, a quote or a line break.
void header_field(std::string& b, const std::string& t) {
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
                        header_field(b, st.name + what);
                    }
                b += '\n';
                continue;
            }
            const int n = k == 0 ? net.junctions : net.channels;
            const std::vector<std::string>& ids = k == 0 ? net.names.junction_id : net.names.channel_id;
            for (int i = 1; i <= n; ++i) {
                if (static_cast<std::size_t>(i) <= ids.size()) {
                    b += ',';
                    header_field(b, ids[static_cast<std::size_t>(i) - 1]);
                    continue;
                }
                b += k == 0 ? ",J" : ",C";
                put(b, i);
            }
            b += '\n';
            ends_[k].assign(1, files_[k].size());   // the header's end
        }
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
        const auto now = std::chrono::steady_clock::now();
        if (now - last_flush_ >= std::chrono::seconds(1) || files_[0].buffer().size() > (1u << 20)) flush();
    }

    void rewind(std::size_t records, const void*) override {
        for (int k = 0; k < 3; ++k) {
            if (records + 1 >= ends_[k].size()) continue;
            ends_[k].resize(records + 1);
            files_[k].cut(ends_[k].back());
        }
    }

    std::string finish(const std::string&, const Balance&) noexcept override {
        // The files replace the earlier ones together, or none does.
        std::string failed;
        for (int k = 0; k < files_used_; ++k) {
            std::string why = files_[k].complete();
            if (failed.empty()) failed = std::move(why);
        }
        for (int k = 0; k < files_used_; ++k) {
            CsvFile& f = files_[k];
            if (!failed.empty()) {
                f.discard();
                continue;
            }
            failed = f.place();
        }
        return failed;
    }

private:
    void flush() {
        for (CsvFile& f : files_) f.flush();
        last_flush_ = std::chrono::steady_clock::now();
    }
    std::string dir_;
    const RecordedNetwork* net_ = nullptr;
    CsvFile files_[4];
    int files_used_ = 3;                   // 4 with stations.csv
    std::vector<StationPoint> stations_;
    std::vector<long> ends_[4];   // each file's size after its header and after each record
    std::chrono::steady_clock::time_point last_flush_;
};

}  // namespace

std::unique_ptr<RecordSink> csv_sink(const std::string& dir) { return std::make_unique<CsvSink>(dir); }

}  // namespace rivnet
