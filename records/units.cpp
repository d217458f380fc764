// The unit table and the record statements.
//
// A file connection keeps its own input and output buffers; the file is
// opened unbuffered and moved in large blocks. Writing after reading (or
// after an open or a rewind) cuts the file at the current position, so a
// sequential file always ends after the last record written. Write
// failures are remembered on the connection and reported by the next
// statement, flush, rewind or close of the unit, never from a destructor.
#include "records/units.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "engine/stop.h"
#include "records/fields.h"

namespace rivnet {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kOutBuffer = 256 * 1024;
constexpr std::size_t kInBuffer = 64 * 1024;
}  // namespace

struct Connection {
    enum class Kind { File, Screen, Keyboard };
    enum class Mode { Idle, Reading, Writing };

    Kind kind = Kind::File;
    std::string name;          // as opened ("keyboard", "screen" for the console)
    std::string path;          // the file written (the temporary of an atomic open)
    Form form = Form::Text;
    Status status = Status::Unknown;
    bool atomic = false;
    bool regular = true;       // a regular file (can be cut to length)
    std::FILE* f = nullptr;    // owned for files
    Mode mode = Mode::Idle;
    bool touched = false;      // a record was read or written since the open
    std::string error;         // first write failure, reported at the next check

    // Input.
    std::vector<char> in;
    std::size_t in_pos = 0, in_end = 0;
    long long in_off = 0;      // file offset of in[0]
    bool at_eof = false;
    int line = 0;              // records read since the open or rewind
    std::string record;        // the current input record, without its line end

    // Output.
    std::vector<char> out;
    std::size_t out_len = 0;
    std::vector<char> rec;     // the text record under construction
    std::size_t rec_len = 0;
    std::vector<char> bin;     // the binary record under construction
    std::size_t bin_len = 0;
    std::string* copy = nullptr;   // when set, each text record written is also appended here

    char* grow(std::size_t n) {
        if (rec_len + n > rec.size()) rec.resize(std::max(rec.size() * 2, rec_len + n + 256));
        char* p = rec.data() + rec_len;
        rec_len += n;
        return p;
    }

    void note_error(int e) {
        if (error.empty()) error = std::strerror(e ? e : EIO);
    }

    void flush_out() {
        if (out_len == 0 || !f) return;
        std::size_t n = std::fwrite(out.data(), 1, out_len, f);
        if (n != out_len) note_error(errno);
        out_len = 0;
    }

    void put_bytes(const char* p, std::size_t n) {
        if (out.empty()) out.resize(kOutBuffer);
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

    // Sets the file's length to `off` and places the next write there.
    void cut_at(long long off) {
        if (regular) {
            std::error_code ec;
            fs::resize_file(path, static_cast<std::uintmax_t>(off), ec);
            if (ec) note_error(ec.value());
        }
        if (std::fseek(f, static_cast<long>(off), SEEK_SET) != 0) note_error(errno);
    }

    void begin_write() {
        if (mode == Mode::Writing) return;
        if (kind == Kind::File) cut_at(mode == Mode::Reading ? in_off + static_cast<long long>(in_pos) : 0);
        mode = Mode::Writing;
        touched = true;
    }

    void begin_read() {
        if (mode == Mode::Reading) return;
        if (kind == Kind::File) {
            long long off = 0;
            if (mode == Mode::Writing) {
                flush_out();
                long p = std::ftell(f);
                off = p < 0 ? 0 : p;
            }
            std::fseek(f, static_cast<long>(off), SEEK_SET);
            in_off = off;
            in_pos = in_end = 0;
            at_eof = false;
            if (in.empty()) in.resize(kInBuffer);
        }
        mode = Mode::Reading;
        touched = true;
    }

    // Reads the next record into `record`; false at the end of the file.
    bool read_file_record() {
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
            if (nl) {
                record.append(s, static_cast<std::size_t>(nl - s));
                in_pos += static_cast<std::size_t>(nl - s) + 1;
                break;
            }
            record.append(s, avail);
            in_pos = in_end;
        }
        if (!record.empty() && record.back() == '\r') record.pop_back();
        ++line;
        return true;
    }

    bool read_keyboard_record() {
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
        }
        at_eof = true;
        if (!any) return false;
        if (!record.empty() && record.back() == '\r') record.pop_back();
        ++line;
        return true;
    }

    std::string write_failure() const { return name + ": cannot write (" + error + ")"; }
};

namespace {

std::unique_ptr<Connection> console(Connection::Kind kind, std::FILE* f) {
    auto c = std::make_unique<Connection>();
    c->kind = kind;
    c->name = kind == Connection::Kind::Screen ? "screen" : "keyboard";
    c->f = f;
    c->regular = false;
    return c;
}

// Ends a file connection: the buffered records are written, an untouched
// file opened Unknown is left empty, an atomic temporary is renamed into
// place (completed) or removed. Returns the first write failure, "" if none.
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
    if (c.atomic) {
        std::error_code ec;
        if (completed && c.error.empty()) {
            fs::rename(c.path, c.name, ec);
            if (ec) c.error = "cannot rename " + c.path + ": " + ec.message();
        } else {
            fs::remove(c.path, ec);
        }
    }
    return c.error.empty() ? std::string() : c.write_failure();
}

// Walks the layout from the cursor to the next data descriptor, doing the
// literals, skips and record ends met on the way (`text` for literals and
// skips, `slash` for record ends, which returns false to abandon the walk).
// At the layout's end: with an item waiting the record ends and scanning
// reverts to the last top-level group; without one the statement stops.
// Returns the data op, or nullptr at the stop.
template <class Text, class Slash>
inline const LayoutOp* walk(LayoutCursor& c, bool have_item, Text&& text, Slash&& slash) {
    const std::vector<LayoutOp>& ops = c.l->ops();
    const int n = static_cast<int>(ops.size());
    for (;;) {
        if (c.pc >= n) {
            if (!have_item) return nullptr;
            if (!c.data_since_reversion)
                throw std::logic_error("layout " + c.l->text() +
                                       " has no data descriptor for the items left over");
            c.data_since_reversion = false;
            if (!slash()) return nullptr;
            c.pc = c.l->reversion_point();
            c.depth = 0;
            continue;
        }
        const LayoutOp& o = ops[c.pc];
        switch (o.op) {
        case Op::Int:
        case Op::Fixed:
        case Op::Expo:
        case Op::Alpha:
            return &o;
        case Op::Skip:
        case Op::Literal:
            text(o);
            ++c.pc;
            break;
        case Op::Slash:
            ++c.pc;
            if (!slash()) return nullptr;
            break;
        case Op::GroupBegin:
            c.left[c.depth++] = o.repeat;
            ++c.pc;
            break;
        case Op::GroupEnd:
            if (--c.left[c.depth - 1] > 0) {
                c.pc = o.jump + 1;
            } else {
                --c.depth;
                ++c.pc;
            }
            break;
        }
    }
}

// The data op at the cursor has taken an item.
inline void taken(LayoutCursor& c, const LayoutOp& o) {
    c.data_since_reversion = true;
    if (++c.taken >= o.repeat) {
        c.taken = 0;
        ++c.pc;
    }
}

[[noreturn]] void wrong_item(const LayoutCursor& c, const char* kind) {
    throw std::logic_error("layout " + c.l->text() + " gives " + c.l->descriptor(c.pc) + " to " + kind);
}


}  // namespace

// ---------------------------------------------------------------------------
// Writer

Writer::Writer(Connection* c, const Layout& l, Units* u)
    : c_(c), units_(u), uncaught_(std::uncaught_exceptions()) {
    cur_.l = &l;
    if (c->kind == Connection::Kind::Keyboard)
        throw std::logic_error("unit 5 is the keyboard; records cannot be written to it");
    if (c->form == Form::Binary)
        throw std::logic_error(c->name + " holds binary records; a text record cannot be written to it");
    if (!c->error.empty()) stop_run(Exit::FileError, c->write_failure());
    c->begin_write();
    c->rec_len = 0;
}

Writer::Writer(Writer&& o) noexcept
    : c_(o.c_), units_(o.units_), cur_(o.cur_), uncaught_(o.uncaught_), finished_(o.finished_) {
    o.finished_ = true;
}

Writer::~Writer() {
    if (finished_ || std::uncaught_exceptions() > uncaught_) return;
    try {
        done();
    } catch (...) {
    }
}

// Ends the text record under construction: on a file without its trailing
// blanks and with CR LF; on the screen after its carriage control.
void Writer::end_record() {
    Connection& c = *c_;
    if (c.kind == Connection::Kind::File) {
        std::size_t n = c.rec_len;
        const char* r = c.rec.data();
        while (n > 0 && r[n - 1] == ' ') --n;
        if (c.copy) c.copy->append(r, n).push_back('\n');
        char* p = c.grow(2);  // may move the buffer
        (void)p;
        r = c.rec.data();
        c.rec[n] = '\r';
        c.rec[n + 1] = '\n';
        c.put_bytes(r, n + 2);
    } else if (!units_->quiet_ && c.f) {
        const char* r = c.rec.data();
        if (c.rec_len == 0) {
            std::fputc('\n', c.f);
        } else {
            char ctl = r[0];
            std::fputs(ctl == '0' ? "\n\n" : ctl == '+' ? "\r" : "\n", c.f);
            if (c.rec_len > 1) std::fwrite(r + 1, 1, c.rec_len - 1, c.f);
        }
    }
    c.rec_len = 0;
}

// Walks the layout to the next data descriptor (or, at the end of the
// statement, to where output stops), writing the literals, blanks and record
// ends met on the way.
const LayoutOp* Writer::advance(bool have_item) {
    Connection& c = *c_;
    const Layout& l = *cur_.l;
    return walk(
        cur_, have_item,
        [&](const LayoutOp& t) {
            if (t.op == Op::Skip) {
                std::memset(c.grow(static_cast<std::size_t>(t.w)), ' ', static_cast<std::size_t>(t.w));
            } else {
                std::string_view s = l.literal(t);
                std::memcpy(c.grow(s.size()), s.data(), s.size());
            }
        },
        [&]() {
            end_record();
            return true;
        });
}

const LayoutOp& Writer::next_field() {
    if (finished_) throw std::logic_error("layout " + cur_.l->text() + ": an item after done()");
    return *advance(true);
}

Writer& Writer::operator<<(int v) {
    const LayoutOp& o = next_field();
    if (o.op != Op::Int) wrong_item(cur_, "an integer item");
    fields::put_int(c_->grow(static_cast<std::size_t>(o.w)), o.w, v);
    taken(cur_, o);
    return *this;
}

Writer& Writer::operator<<(float v) {
    const LayoutOp& o = next_field();
    if (o.op == Op::Fixed) fields::put_fixed(c_->grow(static_cast<std::size_t>(o.w)), o.w, o.d, v);
    else if (o.op == Op::Expo) fields::put_expo(c_->grow(static_cast<std::size_t>(o.w)), o.w, o.d, v);
    else wrong_item(cur_, "a real item");
    taken(cur_, o);
    return *this;
}

Writer& Writer::operator<<(std::string_view chars) {
    const LayoutOp& o = next_field();
    if (o.op != Op::Alpha) wrong_item(cur_, "a character item");
    int w = o.w ? o.w : static_cast<int>(chars.size());
    fields::put_alpha(c_->grow(static_cast<std::size_t>(w)), w, chars);
    taken(cur_, o);
    return *this;
}

void Writer::done() {
    if (finished_) return;
    finished_ = true;
    advance(false);
    end_record();
}

// ---------------------------------------------------------------------------
// Reader

Reader::Reader(Connection* c, const Layout& l, Units* u, bool eof_branch)
    : c_(c), units_(u), uncaught_(std::uncaught_exceptions()), eof_branch_(eof_branch) {
    cur_.l = &l;
    if (c->kind == Connection::Kind::Screen)
        throw std::logic_error("unit 6 is the screen; records cannot be read from it");
    if (c->form == Form::Binary)
        throw std::logic_error(c->name + " holds binary records; a text record cannot be read from it");
    c->begin_read();
    next_record();
}

Reader::Reader(Reader&& o) noexcept
    : c_(o.c_), units_(o.units_), cur_(o.cur_), col_(o.col_), uncaught_(o.uncaught_), eof_(o.eof_),
      eof_branch_(o.eof_branch_), finished_(o.finished_) {
    o.finished_ = true;
}

Reader::~Reader() {
    if (finished_ || std::uncaught_exceptions() > uncaught_) return;
    try {
        done();
    } catch (...) {
    }
}

// Reads the statement's next record; at the end of the file takes the
// end-of-file branch (false) or stops the run.
bool Reader::next_record() {
    col_ = 0;
    Connection& c = *c_;
    bool ok;
    if (c.kind == Connection::Kind::Keyboard) {
        units_->flush_screen();
        for (auto& [unit, other] : units_->table_) other->flush_out();
        ok = c.read_keyboard_record();
    } else {
        ok = c.read_file_record();
    }
    if (ok) return true;
    if (eof_branch_) {
        eof_ = true;
        return false;
    }
    finished_ = true;
    if (c.kind == Connection::Kind::Keyboard)
        stop_run(Exit::InputError, "keyboard, line " + std::to_string(c.line + 1) +
                                       ": the input ends before this record (layout \"" + cur_.l->text() + "\")",
                 true);
    stop_run(Exit::InputError, c.name + ", line " + std::to_string(c.line + 1) +
                                   ": the file ends before this record (layout \"" + cur_.l->text() + "\")",
             true);
}

std::string_view Reader::field(int w) const {
    const std::string& r = c_->record;
    int len = static_cast<int>(r.size());
    if (col_ >= len) return {};
    int n = std::min(w, len - col_);
    return std::string_view(r).substr(static_cast<std::size_t>(col_), static_cast<std::size_t>(n));
}

void Reader::refuse(const LayoutOp& o, std::string_view text, const char* why) {
    finished_ = true;
    int w = o.w;
    stop_run(Exit::InputError,
             c_->name + ", line " + std::to_string(c_->line) + ", columns " + std::to_string(col_ + 1) + "-" +
                 std::to_string(col_ + w) + " (" + cur_.l->descriptor(cur_.pc) + "): \"" + std::string(text) +
                 "\" " + why,
             true);
}

const LayoutOp* Reader::next_field() {
    if (eof_) return nullptr;
    if (finished_) throw std::logic_error("layout " + cur_.l->text() + ": an item after done()");
    return walk(
        cur_, true, [&](const LayoutOp& t) { col_ += t.op == Op::Skip ? t.w : static_cast<int>(t.lit_len); },
        [&]() { return next_record(); });
}

Reader& Reader::operator>>(int& v) {
    const LayoutOp* o = next_field();
    if (!o) return *this;
    if (o->op != Op::Int) wrong_item(cur_, "an integer item");
    std::string_view f = field(o->w);
    int x = 0;
    if (fields::get_int(f, x) != fields::Parse::Ok) refuse(*o, f, "is not a number");
    v = x;
    col_ += o->w;
    taken(cur_, *o);
    return *this;
}

Reader& Reader::operator>>(std::int16_t& v) {
    const LayoutOp* o = next_field();
    if (!o) return *this;
    if (o->op != Op::Int) wrong_item(cur_, "an integer item");
    std::string_view f = field(o->w);
    int x = 0;
    if (fields::get_int(f, x) != fields::Parse::Ok) refuse(*o, f, "is not a number");
    if (x < -32768 || x > 32767) refuse(*o, f, "is out of range (-32768 to 32767)");
    v = static_cast<std::int16_t>(x);
    col_ += o->w;
    taken(cur_, *o);
    return *this;
}

Reader& Reader::operator>>(float& v) {
    const LayoutOp* o = next_field();
    if (!o) return *this;
    if (o->op != Op::Fixed && o->op != Op::Expo) wrong_item(cur_, "a real item");
    std::string_view f = field(o->w);
    float x = 0;
    fields::Parse p = fields::get_real(f, o->d, x);
    if (p == fields::Parse::NotNumber) refuse(*o, f, "is not a number");
    if (p == fields::Parse::OutOfRange) refuse(*o, f, "is out of range for a real");
    v = x;
    col_ += o->w;
    taken(cur_, *o);
    return *this;
}

Reader& Reader::operator>>(std::span<char> chars) {
    const LayoutOp* o = next_field();
    if (!o) return *this;
    if (o->op != Op::Alpha) wrong_item(cur_, "a character item");
    int w = o->w ? o->w : static_cast<int>(chars.size());
    fields::get_alpha(field(w), w, chars);
    col_ += w;
    taken(cur_, *o);
    return *this;
}

void Reader::done() {
    if (finished_) return;
    finished_ = true;
    if (eof_) return;
    walk(
        cur_, false, [&](const LayoutOp& t) { col_ += t.op == Op::Skip ? t.w : static_cast<int>(t.lit_len); },
        [&]() { return next_record(); });
}

// ---------------------------------------------------------------------------
// BinaryWriter

BinaryWriter::BinaryWriter(Connection* c) : c_(c), uncaught_(std::uncaught_exceptions()) {
    if (c->kind != Connection::Kind::File || c->form != Form::Binary)
        throw std::logic_error(c->name + " holds text records; a binary record cannot be written to it");
    if (!c->error.empty()) stop_run(Exit::FileError, c->write_failure());
    c->begin_write();
    c->bin_len = 4;  // room for the leading length
    if (c->bin.size() < 64) c->bin.resize(64);
}

BinaryWriter::BinaryWriter(BinaryWriter&& o) noexcept : c_(o.c_), uncaught_(o.uncaught_), finished_(o.finished_) {
    o.finished_ = true;
}

BinaryWriter::~BinaryWriter() {
    if (finished_ || std::uncaught_exceptions() > uncaught_) return;
    try {
        done();
    } catch (...) {
    }
}

void BinaryWriter::put(std::uint32_t v) {
    Connection& c = *c_;
    if (c.bin_len + 8 > c.bin.size()) c.bin.resize(c.bin.size() * 2);
    char* p = c.bin.data() + c.bin_len;
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
    p[2] = static_cast<char>((v >> 16) & 0xFF);
    p[3] = static_cast<char>((v >> 24) & 0xFF);
    c.bin_len += 4;
}

BinaryWriter& BinaryWriter::operator<<(int v) {
    if (finished_) throw std::logic_error("binary record: an item after done()");
    put(static_cast<std::uint32_t>(v));
    return *this;
}

BinaryWriter& BinaryWriter::operator<<(float v) {
    if (finished_) throw std::logic_error("binary record: an item after done()");
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put(bits);
    return *this;
}

void BinaryWriter::done() {
    if (finished_) return;
    finished_ = true;
    Connection& c = *c_;
    std::size_t items = c.bin_len - 4;
    std::uint32_t L = static_cast<std::uint32_t>(items + 8);
    std::size_t at = 0;
    auto put_at = [&](std::size_t pos) {
        char* p = c.bin.data() + pos;
        p[0] = static_cast<char>(L & 0xFF);
        p[1] = static_cast<char>((L >> 8) & 0xFF);
        p[2] = static_cast<char>((L >> 16) & 0xFF);
        p[3] = static_cast<char>((L >> 24) & 0xFF);
    };
    put_at(at);
    put(0);  // room for the trailing length
    put_at(c.bin_len - 4);
    c.put_bytes(c.bin.data(), c.bin_len);
    c.bin_len = 0;
}

// ---------------------------------------------------------------------------
// Units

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
    auto c = std::make_unique<Connection>();
    c->kind = Connection::Kind::File;
    c->name = name;
    c->path = atomic ? name + ".tmp" : name;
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
    std::FILE* f = nullptr;
    const bool exists = fs::exists(name, ec);
    if (name.empty()) {
        err = ENOENT;
    } else if (exists && fs::is_directory(name, ec)) {
        err = EISDIR;
    } else if (status == Status::Old && !exists) {
        err = ENOENT;
    } else if (atomic) {
        errno = 0;
        f = std::fopen(c->path.c_str(), "w+b");
        if (!f) err = errno ? errno : EIO;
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
        if (status_result) {
            *status_result = err > 0 ? err : 1;
            return false;
        }
        const bool listing = unit != 10 && table_.count(10) != 0;
        stop_run(status == Status::Old ? Exit::InputError : Exit::FileError,
                 name + ": cannot open (" + std::strerror(err) + ")", listing);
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
    std::fseek(c->f, 0, SEEK_SET);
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

void Units::flush_all() {
    std::string first;
    for (auto& [unit, c] : table_) {
        c->flush_out();
        if (first.empty() && !c->error.empty()) first = c->write_failure();
    }
    flush_screen();
    if (!first.empty()) stop_run(Exit::FileError, first);
}

// ---- Snapshots ---------------------------------------------------------------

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
        f.contents = whole_file(c->path);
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
        if (c.regular) {
            std::error_code ec;
            fs::resize_file(c.path, 0, ec);
            if (ec) stop_run(Exit::FileError, c.name + ": cannot restore (" + ec.message() + ")");
        }
        if (std::fseek(c.f, 0, SEEK_SET) != 0 ||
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
        if (c.in.empty()) c.in.resize(kInBuffer);
    }
}

}  // namespace rivnet
