// Snapshots of the unit table: every file's contents, position and record
// count, put back as they were (the engine API's snapshot and restore).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/stop.h"
#include "records/connection.h"
#include "records/units.h"

namespace rivnet {

namespace fs = std::filesystem;

struct UnitsSnapshot {
    struct File {
        int unit = 0;
        std::string name;
        Form form = Form::Text;
        Status status = Status::Unknown;
        Connection::Mode mode = Connection::Mode::Idle;
        bool touched = false;
        long long pos = 0;        // next byte read or written
        bool at_eof = false;
        int line = 0;
        std::string record;
        std::string contents;
    };
    std::vector<File> files;
};

namespace {

std::string whole_file(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) stop_run(Exit::FileError, path + ": cannot read (" + std::strerror(errno) + ")");
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) stop_run(Exit::FileError, path + ": cannot read");
    return text;
}

}  // namespace

std::shared_ptr<const UnitsSnapshot> Units::snapshot() {
    auto snap = std::make_shared<UnitsSnapshot>();
    for (auto& [unit, c] : table_) {
        if (c->kind != Connection::Kind::File) continue;
        if (c->atomic) throw std::logic_error("a snapshot with an atomic file open");
        c->flush_out();
        if (!c->error.empty()) stop_run(Exit::FileError, c->write_failure());
        UnitsSnapshot::File f;
        f.unit = unit;
        f.name = c->name;
        f.form = c->form;
        f.status = c->status;
        f.mode = c->mode;
        f.touched = c->touched;
        if (c->mode == Connection::Mode::Writing) {
            const long p = std::ftell(c->f);
            if (p < 0) stop_run(Exit::FileError, c->name + ": cannot tell its position");
            f.pos = p;
        } else if (c->mode == Connection::Mode::Reading) {
            f.pos = c->in_off + static_cast<long long>(c->in_pos);
        }
        f.at_eof = c->at_eof;
        f.line = c->line;
        f.record = c->record;
        if (!c->in_memory) f.contents = whole_file(c->path);
        snap->files.push_back(std::move(f));
    }
    return snap;
}

void Units::restore(const UnitsSnapshot& snap) {
    // Units opened since the snapshot are closed without a word.
    for (auto it = table_.begin(); it != table_.end();) {
        const bool kept = std::any_of(snap.files.begin(), snap.files.end(),
                                      [&](const UnitsSnapshot::File& f) { return f.unit == it->first; });
        if (it->second->kind == Connection::Kind::File && !kept) {
            finish(*it->second, false);
            it = table_.erase(it);
        } else {
            ++it;
        }
    }
    for (const UnitsSnapshot::File& f : snap.files) {
        auto it = table_.find(f.unit);
        if (it == table_.end() || it->second->kind != Connection::Kind::File || it->second->name != f.name) {
            open(f.unit, f.name, Status::Unknown, f.form);
            it = table_.find(f.unit);
        }
        Connection& c = *it->second;
        c.out_len = 0;
        c.rec_len = 0;
        c.bin_len = 0;
        c.copy = nullptr;
        c.error.clear();
        std::clearerr(c.f);
        if (c.regular && !c.in_memory) {
            std::error_code ec;
            fs::resize_file(c.path, 0, ec);
            if (ec) stop_run(Exit::FileError, c.name + ": cannot restore (" + ec.message() + ")");
        }
        if (c.in_memory) {   // its text never changes: only the place is restored
            if (std::fseek(c.f, static_cast<long>(f.pos), SEEK_SET) != 0)
                stop_run(Exit::FileError, c.name + ": cannot restore (" + std::strerror(errno) + ")");
        } else if (std::fseek(c.f, 0, SEEK_SET) != 0 ||
            std::fwrite(f.contents.data(), 1, f.contents.size(), c.f) != f.contents.size() ||
            std::fseek(c.f, static_cast<long>(f.pos), SEEK_SET) != 0)
            stop_run(Exit::FileError, c.name + ": cannot restore (" + std::strerror(errno) + ")");
        c.status = f.status;
        c.mode = f.mode;
        c.touched = f.touched;
        c.in_off = f.pos;
        c.in_pos = c.in_end = 0;
        c.at_eof = f.at_eof;
        c.line = f.line;
        c.record = f.record;
        if (c.in.empty()) c.in.resize(IN_BUFFER);
    }
}

}  // namespace rivnet
