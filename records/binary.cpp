// BinaryWriter: one binary record, the items' bytes framed by their length
// L = item bytes + 8 before and after, least significant byte first.
#include <cstring>
#include <stdexcept>

#include "engine/stop.h"
#include "records/connection.h"

namespace rivnet {

BinaryWriter::BinaryWriter(Connection* c) : c_(c), uncaught_(std::uncaught_exceptions()) {
    // A unit of the wrong kind is a mistake in the program and throws; an earlier write failure on
    // the unit stops the run instead.
    if (c->kind != Connection::Kind::File || c->form != Form::Binary)
        throw std::logic_error(c->name + " holds text records; a binary record cannot be written to it");
    if (!c->error.empty()) stop_run(Exit::FileError, c->write_failure());
    c->begin_write();
    c->bin_len = 4;  // room for the leading length
    // The buffer must not be empty, because put() makes room by doubling its size.
    if (c->bin.size() < 64) c->bin.resize(64);
}

BinaryWriter::BinaryWriter(BinaryWriter&& o) noexcept : c_(o.c_), uncaught_(o.uncaught_), finished_(o.finished_) {
    // Marking the source finished leaves one writer to complete the record; otherwise both
    // destructors would write it.
    o.finished_ = true;
}

BinaryWriter::~BinaryWriter() {
    // A count above the one taken at construction means an exception is unwinding through this
    // record, so the partial record is dropped. Comparing counts, not testing for zero, still lets
    // a writer built during an earlier unwinding finish normally.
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
    // Set before the bytes go out, so that the destructor does not try again if a step below
    // throws.
    finished_ = true;
    Connection& c = *c_;
    std::size_t items = c.bin_len - 4;
    // L counts both length fields: with two items bin_len is 12, items is 8 and L is 16, the size
    // of the whole record.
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
    // This put() may move the buffer, which is why put_at takes the data pointer afresh on each
    // call. With two items the trailing length lands at offset 12.
    put(0);  // room for the trailing length
    put_at(c.bin_len - 4);
    c.put_bytes(c.bin.data(), c.bin_len);
    c.bin_len = 0;
}

}  // namespace rivnet
