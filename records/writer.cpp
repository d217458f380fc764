// Writer: one statement that writes text records through a layout. The
// cursor walks the layout, writing literals, blanks and record ends as it
// meets them; each item fills its field.
#include <cstring>
#include <stdexcept>

#include "engine/stop.h"
#include "records/connection.h"
#include "records/cursor.h"
#include "records/fields.h"

namespace rivnet {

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

}  // namespace rivnet
