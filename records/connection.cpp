// A connection's buffers and the file under them: records in and out, the
// cut at the end of what was written, and the end of the connection.
#include "records/connection.h"
#include "records/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/stop.h"

namespace rivnet {

namespace fs = std::filesystem;


void Connection::note_error(int e) {
    if (error.empty()) error = std::strerror(e ? e : EIO);
}

void Connection::flush_out() {
    if (out_len == 0 || !f) return;
    std::size_t n = std::fwrite(out.data(), 1, out_len, f);
    if (n != out_len) note_error(errno);
    out_len = 0;
}

void Connection::put_bytes(const char* p, std::size_t n) {
    if (out.empty()) out.resize(OUT_BUFFER);
    if (out_len + n > out.size()) {
        flush_out();
        if (n > out.size()) {
            if (std::fwrite(p, 1, n, f) != n) note_error(errno);
            return;
        }
    }
    std::memcpy(out.data() + out_len, p, n);
    out_len += n;
}

void Connection::cut_at(long long off) {
    if (regular) {
        std::error_code ec;
        fs::resize_file(path, static_cast<std::uintmax_t>(off), ec);
        if (ec) note_error(ec.value());
    }
    if (std::fseek(f, static_cast<long>(off), SEEK_SET) != 0) note_error(errno);
}

void Connection::begin_write() {
    if (mode == Mode::Writing) return;
    if (kind == Kind::File) cut_at(mode == Mode::Reading ? in_off + static_cast<long long>(in_pos) : 0);
    mode = Mode::Writing;
    touched = true;
}

void Connection::begin_read() {
    if (mode == Mode::Reading) return;
    if (kind == Kind::File) {
        long long off = 0;
        if (mode == Mode::Writing) {
            flush_out();
            long p = std::ftell(f);
            off = p < 0 ? 0 : p;
        }
        // A file that cannot be positioned (a pipe) is read from where it
        // stands, which is its start when nothing was read or written yet.
        if (std::fseek(f, static_cast<long>(off), SEEK_SET) != 0 && (off != 0 || touched)) {
            const int e = errno;
            stop_run(Exit::InputError, name + ": cannot go back to read it (" + std::strerror(e ? e : EIO) + ")",
                     true);
        }
        in_off = off;
        in_pos = in_end = 0;
        at_eof = false;
        if (in.empty()) in.resize(IN_BUFFER);
    }
    mode = Mode::Reading;
    touched = true;
}

namespace {

[[noreturn]] void record_too_long(const std::string& name, int line) {
    stop_run(Exit::InputError,
             name + ", line " + std::to_string(line) + ": the record is more than " + std::to_string(MAX_RECORD) +
                 " bytes long (a record may hold at most " + std::to_string(MAX_RECORD) +
                 "); the file is not a deck of text records",
             true);
}

}  // namespace

bool Connection::read_file_record() {
    record.clear();
    if (at_eof) return false;
    bool any = false;
    for (;;) {
        if (in_pos == in_end) {
            in_off += static_cast<long long>(in_end);
            in_pos = in_end = 0;
            std::size_t n = std::fread(in.data(), 1, in.size(), f);
            if (n == 0) {
                if (std::ferror(f)) {
                    int e = errno;
                    stop_run(Exit::InputError, name + ", line " + std::to_string(line + 1) +
                                                   ": cannot read (" + std::strerror(e ? e : EIO) + ")",
                             true);
                }
                at_eof = true;
                if (!any) return false;
                break;
            }
            in_end = n;
        }
        const char* s = in.data() + in_pos;
        std::size_t avail = in_end - in_pos;
        const char* nl = static_cast<const char*>(std::memchr(s, '\n', avail));
        any = true;
        const std::size_t take = nl ? static_cast<std::size_t>(nl - s) : avail;
        // One byte more than the limit is allowed for the CR of a CR LF.
        if (record.size() + take > MAX_RECORD + 1) record_too_long(name, line + 1);
        record.append(s, take);
        if (nl) {
            in_pos += take + 1;
            break;
        }
        in_pos = in_end;
    }
    if (!record.empty() && record.back() == '\r') record.pop_back();
    if (record.size() > MAX_RECORD) record_too_long(name, line + 1);
    ++line;
    return true;
}

bool Connection::read_keyboard_record() {
    record.clear();
    if (!f || at_eof) return false;
    char buf[512];
    bool any = false;
    while (std::fgets(buf, sizeof buf, f)) {
        any = true;
        std::size_t n = std::strlen(buf);
        if (n > 0 && buf[n - 1] == '\n') {
            record.append(buf, n - 1);
            if (!record.empty() && record.back() == '\r') record.pop_back();
            ++line;
            return true;
        }
        record.append(buf, n);
        if (record.size() > MAX_RECORD + 1) record_too_long(name, line + 1);
    }
    at_eof = true;
    if (!any) return false;
    if (!record.empty() && record.back() == '\r') record.pop_back();
    ++line;
    return true;
}

std::unique_ptr<Connection> console(Connection::Kind kind, std::FILE* f) {
    auto c = std::make_unique<Connection>();
    c->kind = kind;
    c->name = kind == Connection::Kind::Screen ? "screen" : "keyboard";
    c->f = f;
    c->regular = false;
    return c;
}

std::string finish(Connection& c, bool completed) {
    if (c.kind != Connection::Kind::File) {
        if (c.kind == Connection::Kind::Screen && c.f) std::fflush(c.f);
        return {};
    }
    if (c.f) {
        c.flush_out();
        if (c.status == Status::Unknown && !c.touched && c.regular) {
            std::error_code ec;
            fs::resize_file(c.path, 0, ec);
        }
        if (std::fclose(c.f) != 0) c.note_error(errno);
        c.f = nullptr;
    }
    if (c.atomic && !c.path.empty()) {
        std::error_code ec;
        if (completed && c.error.empty()) {
            const std::string why = rename_into_place(c.path, c.name);
            if (!why.empty()) c.error = "cannot rename " + c.path + " to it: " + why;
        } else {
            fs::remove(c.path, ec);
        }
        c.path.clear();
    }
    return c.error.empty() ? std::string() : c.write_failure();
}

}  // namespace rivnet
