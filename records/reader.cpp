// Reader: one statement that reads text records through a layout. Each item
// takes its field from the current record; a field that cannot be read
// stops the run with the file, the line, the columns, the descriptor and
// the text found.
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/stop.h"
#include "records/connection.h"
#include "records/cursor.h"
#include "records/fields.h"

namespace rivnet {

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
                 std::to_string(col_ + w) + " (" + cur_.l->descriptor(cur_.pc) + "): \"" + fields::escaped(text) +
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

// Both integer items: the field read as a 32-bit integer, refused outside
// [lo, hi]. False at the end-of-file branch (the item is left as it was).
bool Reader::read_int(int& v, int lo, int hi) {
    const LayoutOp* o = next_field();
    if (!o) return false;
    if (o->op != Op::Int) wrong_item(cur_, "an integer item");
    std::string_view f = field(o->w);
    int x = 0;
    const fields::Parse p = fields::get_int(f, x);
    if (p == fields::Parse::NotNumber) refuse(*o, f, "is not a number");
    if (p == fields::Parse::OutOfRange || x < lo || x > hi)
        refuse(*o, f, ("is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")").c_str());
    v = x;
    col_ += o->w;
    taken(cur_, *o);
    return true;
}

Reader& Reader::operator>>(int& v) {
    read_int(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return *this;
}

Reader& Reader::operator>>(std::int16_t& v) {
    int x = 0;
    if (read_int(x, -32768, 32767)) v = static_cast<std::int16_t>(x);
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

}  // namespace rivnet
