// The unit table: units opened, closed and rewound on files and the console.
#include "records/units.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "engine/stop.h"
#include "records/atomic_file.h"
#include "records/connection.h"

namespace rivnet {

namespace fs = std::filesystem;

Units::Units() {
    table_[5] = console(Connection::Kind::Keyboard, keyboard_);
    table_[6] = console(Connection::Kind::Screen, screen_);
}

Units::~Units() {
    for (auto& [unit, c] : table_) {
        try {
            finish(*c, false);
        } catch (...) {
        }
    }
}

Connection* Units::connection(int unit) {
    auto it = table_.find(unit);
    if (it == table_.end()) throw std::logic_error("unit " + std::to_string(unit) + " is not connected");
    return it->second.get();
}

Connection* Units::connect_console(int unit) {
    if (unit == 5) return (table_[5] = console(Connection::Kind::Keyboard, keyboard_)).get();
    if (unit == 6) return (table_[6] = console(Connection::Kind::Screen, screen_)).get();
    return nullptr;
}

void Units::flush_screen() {
    if (screen_) std::fflush(screen_);
}

bool Units::open(int unit, const std::string& name, Status status, Form form, int* status_result, bool atomic) {
    if (status_result) *status_result = 0;
    open_failure_.clear();
    if (status == Status::Old && form == Form::Text && !atomic)
        if (auto given = provided_.find(name); given != provided_.end()) {
            open_text(unit, name, given->second);
            return true;
        }
    auto c = std::make_unique<Connection>();
    c->kind = Connection::Kind::File;
    c->name = name;
    c->path = name;
    c->form = form;
    c->status = status;
    c->atomic = atomic;

    std::error_code ec;
    // Opening the file the unit is already connected to starts it afresh:
    // the old connection ends first, so the two never share the file.
    if (auto it = table_.find(unit); it != table_.end() && it->second->kind == Connection::Kind::File) {
        const std::string& old_name = it->second->name;
        if (old_name == name || fs::equivalent(old_name, name, ec)) {
            std::unique_ptr<Connection> old = std::move(it->second);
            table_.erase(it);
            connect_console(unit);
            std::string e = finish(*old, true);
            if (!e.empty()) stop_run(Exit::FileError, e);
        }
    }
    int err = 0;
    std::string why;
    std::FILE* f = nullptr;
    const bool exists = fs::exists(name, ec);
    if (name.empty()) {
        err = ENOENT;
    } else if (exists && fs::is_directory(name, ec)) {
        err = EISDIR;
    } else if (status == Status::Old && !exists) {
        err = ENOENT;
    } else if (atomic) {
        f = create_temporary(name, c->path, why);
        if (!f) err = EIO;
    } else {
        errno = 0;
        f = std::fopen(name.c_str(), exists ? "r+b" : "w+b");
        if (!f && exists && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            errno = 0;
            f = std::fopen(name.c_str(), "rb");  // read-only: a later write is reported
        }
        if (!f) err = errno ? errno : EIO;
    }
    if (!f) {
        open_failure_ = why.empty() ? std::strerror(err) : why;
        if (status_result) {
            *status_result = err > 0 ? err : 1;
            return false;
        }
        const bool listing = unit != 10 && table_.count(10) != 0;
        stop_run(status == Status::Old ? Exit::InputError : Exit::FileError,
                 name + ": cannot open (" + open_failure_ + ")", listing);
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    c->f = f;
    c->regular = fs::is_regular_file(c->path, ec);

    auto it = table_.find(unit);
    if (it == table_.end()) {
        table_[unit] = std::move(c);
        return true;
    }
    std::unique_ptr<Connection> old = std::move(it->second);
    it->second = std::move(c);
    std::string e = finish(*old, true);
    if (!e.empty()) stop_run(Exit::FileError, e);
    return true;
}

void Units::open_text(int unit, const std::string& name, std::string text) {
    auto c = std::make_unique<Connection>();
    c->kind = Connection::Kind::File;
    c->name = c->path = name;
    c->status = Status::Old;
    c->regular = false;
    c->memory = std::move(text);
    c->in_memory = true;
    c->f = fmemopen(c->memory.data(), c->memory.size(), "r");
    if (!c->f) stop_run(Exit::InputError, name + ": cannot open (" + std::strerror(errno) + ")");
    auto it = table_.find(unit);
    if (it == table_.end()) {
        table_[unit] = std::move(c);
        return;
    }
    std::unique_ptr<Connection> old = std::move(it->second);
    it->second = std::move(c);
    std::string e = finish(*old, true);
    if (!e.empty()) stop_run(Exit::FileError, e);
}

std::vector<std::string> Units::temporary_files() const {
    std::vector<std::string> paths;
    for (const auto& [unit, c] : table_)
        if (c->atomic && !c->path.empty()) paths.push_back(c->path);
    return paths;
}

void Units::discard_temporaries() noexcept {
    for (const auto& [unit, c] : table_)
        if (c->atomic && !c->path.empty()) std::remove(c->path.c_str());
}

void Units::close(int unit) {
    auto it = table_.find(unit);
    if (it == table_.end()) return;
    if (it->second->kind != Connection::Kind::File) {
        if (it->second->kind == Connection::Kind::Screen) flush_screen();
        return;
    }
    std::unique_ptr<Connection> c = std::move(it->second);
    table_.erase(it);
    connect_console(unit);
    std::string e = finish(*c, true);
    if (!e.empty()) stop_run(Exit::FileError, e);
}

void Units::rewind(int unit) {
    Connection* c = connection(unit);
    if (c->kind != Connection::Kind::File) {
        if (c->kind == Connection::Kind::Screen) flush_screen();
        return;
    }
    c->flush_out();
    if (!c->error.empty()) stop_run(Exit::FileError, c->write_failure());
    std::clearerr(c->f);
    // A file that cannot be positioned (a pipe) can still be "rewound"
    // before anything was read from it or written to it.
    if (std::fseek(c->f, 0, SEEK_SET) != 0 && c->touched) {
        const int e = errno;
        stop_run(Exit::InputError, c->name + ": cannot rewind (" + std::strerror(e ? e : EIO) + ")", true);
    }
    c->mode = Connection::Mode::Idle;
    c->in_pos = c->in_end = 0;
    c->in_off = 0;
    c->at_eof = false;
    c->line = 0;
}

void Units::close_all(bool completed) {
    std::string first;
    for (auto& [unit, c] : table_) {
        std::string e = finish(*c, completed);
        if (first.empty()) first = e;
    }
    table_.clear();
    connect_console(5);
    connect_console(6);
    flush_screen();
    if (completed && !first.empty()) stop_run(Exit::FileError, first);
}

bool Units::is_open(int unit) const { return table_.count(unit) != 0; }

std::string Units::file_name(int unit) const {
    auto it = table_.find(unit);
    if (it == table_.end() || it->second->kind != Connection::Kind::File) return {};
    return it->second->name;
}

void Units::copy_records(int unit, std::string* sink) {
    if (Connection* c = connection(unit)) c->copy = sink;
}

bool Units::copying(int unit) const {
    auto it = table_.find(unit);
    return it != table_.end() && it->second->copy != nullptr;
}

int Units::line(int unit) const {
    auto it = table_.find(unit);
    return it == table_.end() ? 0 : it->second->line;
}

Writer Units::write(int unit, const Layout& layout) { return Writer(connection(unit), layout, this); }

Reader Units::read(int unit, const Layout& layout, bool eof_branch) {
    return Reader(connection(unit), layout, this, eof_branch);
}

BinaryWriter Units::write_binary(int unit) { return BinaryWriter(connection(unit)); }

void Units::set_screen(std::FILE* out) {
    screen_ = out;
    for (auto& [unit, c] : table_)
        if (c->kind == Connection::Kind::Screen) c->f = out;
}

void Units::set_keyboard(std::FILE* in) {
    keyboard_ = in;
    for (auto& [unit, c] : table_)
        if (c->kind == Connection::Kind::Keyboard) {
            c->f = in;
            c->at_eof = false;
        }
}

void Units::set_quiet(bool q) { quiet_ = q; }
bool Units::quiet() const { return quiet_; }

void Units::flush(int unit) {
    auto it = table_.find(unit);
    if (it == table_.end() || it->second->kind != Connection::Kind::File) return;
    Connection& c = *it->second;
    c.flush_out();
    if (!c.error.empty()) stop_run(Exit::FileError, c.write_failure());
}

void Units::flush_all() {
    std::string first;
    for (auto& [unit, c] : table_) {
        c->flush_out();
        if (first.empty() && !c->error.empty()) first = c->write_failure();
    }
    flush_screen();
    if (!first.empty()) stop_run(Exit::FileError, first);
}

}  // namespace rivnet
