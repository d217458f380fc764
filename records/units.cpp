// Placeholder until the unit table is built.
#include "records/units.h"
#include "driver/stop.h"

namespace rivnet {
struct Connection {};
Writer::Writer(Connection* c, const Layout& l, Units* u) : c_(c), l_(&l), units_(u), rec_(nullptr) {}
Writer::Writer(Writer&& o) noexcept : c_(o.c_), l_(o.l_), units_(o.units_), rec_(o.rec_) { o.finished_ = true; }
Writer::~Writer() {}
Writer& Writer::operator<<(int) { return *this; }
Writer& Writer::operator<<(float) { return *this; }
Writer& Writer::operator<<(std::string_view) { return *this; }
void Writer::done() {}
Reader::Reader(Connection* c, const Layout& l, Units* u, bool e) : c_(c), l_(&l), units_(u), eof_branch_(e) {}
Reader::Reader(Reader&& o) noexcept : c_(o.c_), l_(o.l_), units_(o.units_) {}
Reader::~Reader() {}
Reader& Reader::operator>>(int&) { return *this; }
Reader& Reader::operator>>(std::int16_t&) { return *this; }
Reader& Reader::operator>>(float&) { return *this; }
Reader& Reader::operator>>(std::span<char>) { return *this; }
void Reader::done() {}
BinaryWriter::BinaryWriter(Connection* c) : c_(c) {}
BinaryWriter::BinaryWriter(BinaryWriter&& o) noexcept : c_(o.c_) {}
BinaryWriter::~BinaryWriter() {}
BinaryWriter& BinaryWriter::operator<<(int) { return *this; }
BinaryWriter& BinaryWriter::operator<<(float) { return *this; }
void BinaryWriter::done() {}
Units::Units() {}
Units::~Units() {}
bool Units::open(int, const std::string&, Status, Form, int*, bool) { return true; }
void Units::close(int) {}
void Units::rewind(int) {}
void Units::close_all(bool) {}
bool Units::is_open(int) const { return false; }
std::string Units::file_name(int) const { return {}; }
int Units::line(int) const { return 0; }
Writer Units::write(int, const Layout& l) { return Writer(nullptr, l, this); }
Reader Units::read(int, const Layout& l, bool e) { return Reader(nullptr, l, this, e); }
BinaryWriter Units::write_binary(int) { return BinaryWriter(nullptr); }
void Units::set_screen(std::FILE*) {}
void Units::set_keyboard(std::FILE*) {}
void Units::set_quiet(bool) {}
bool Units::quiet() const { return false; }
void Units::flush_all() {}
Connection* Units::connection(int) { return nullptr; }
}  // namespace rivnet
