// The unit table: numbered connections to files and to the console, and the
// statements that read and write records on them through compiled layouts.
//
// Units 5 and 6 start connected to the keyboard and the screen. Opening a
// unit by file name replaces its connection; a failed open with a status
// result leaves the old connection in place.
//
// Writing a text record (Writer):
//     { Writer w = io.write(10, L_ECHO); w << jn << head << surf; w.done(); }
// Reading (Reader):
//     { Reader r = io.read(5, L_CARD); r >> nj >> nc >> delt; r.done(); }
// Items are transferred in order; the cursor walks the compiled layout,
// writing literals, blanks and record ends as it meets them, and reverting
// to the last top-level group on a new record when the layout is exhausted
// and items remain. `done()` ends the statement: output stops at the next
// data descriptor or the layout's end (literals before it are still written);
// input skips the rest of the record. The destructor calls done() if needed.
//
// Text records end in CR LF on files; trailing blanks are not stored. On the
// screen the first character of a record is carriage control and the line
// break comes before the record, so the last record stays open (a prompt).
//
// Failures that stop the run (an unreadable field, a read past the end
// without an end-of-file branch, a failed open without a status result)
// throw RunStop (engine/stop.h) with a message naming the file, the line,
// the columns, the descriptor and the text found.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/layout.h"

namespace rivnet {

enum class Status { Old, Unknown };
enum class Form { Text, Binary };

struct Connection;  // defined in units.cpp
struct UnitsSnapshot;  // defined in units.cpp
class Units;

// Where a statement stands in its compiled layout: the next op, the items
// already taken by a repeated data descriptor, and the repeats left of
// every open group.
struct LayoutCursor {
    const Layout* l = nullptr;
    int pc = 0;                       // next op
    int taken = 0;                    // items taken by the data op at pc
    int depth = 0;                    // open groups
    int left[MAX_LAYOUT_DEPTH + 1] = {};  // repeats left of each open group
    bool data_since_reversion = false;
};

class Writer {
public:
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) = delete;
    ~Writer();

    Writer& operator<<(int v);
    Writer& operator<<(std::int16_t v) { return *this << static_cast<int>(v); }
    Writer& operator<<(float v);
    Writer& operator<<(std::string_view chars);     // a character item of length chars.size()
    template <std::size_t N>
    Writer& operator<<(const char (&chars)[N]) = delete;  // say std::string_view(x, N) explicitly
    void done();

private:
    friend class Units;
    friend struct WriterOps;
    Writer(Connection* c, const Layout& l, Units* u);
    const LayoutOp* advance(bool have_item);
    const LayoutOp& next_field();
    void end_record();
    Connection* c_;
    Units* units_;
    LayoutCursor cur_;
    int uncaught_;           // exceptions in flight when the statement began
    bool finished_ = false;
};

class Reader {
public:
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) = delete;
    ~Reader();

    // True when a record of the statement could not be read because the
    // file had ended (only when the read was opened with an end-of-file
    // branch); the items not yet read are then left as they were.
    bool at_end() const { return eof_; }

    Reader& operator>>(int& v);
    Reader& operator>>(std::int16_t& v);
    Reader& operator>>(float& v);
    Reader& operator>>(std::span<char> chars);      // a character item, blank padded
    void done();

private:
    friend class Units;
    friend struct ReaderOps;
    Reader(Connection* c, const Layout& l, Units* u, bool eof_branch);
    const LayoutOp* next_field();
    bool read_int(int& v, int lo, int hi);
    bool next_record();
    [[noreturn]] void refuse(const LayoutOp& o, std::string_view field, const char* why);
    std::string_view field(int w) const;
    Connection* c_;
    Units* units_;
    LayoutCursor cur_;
    int col_ = 0;            // next column of the current record (0-based)
    int uncaught_;
    bool eof_ = false;
    bool eof_branch_ = false;
    bool finished_ = false;
};

// One binary record: the items' bytes, framed by L = item bytes + 8 before
// and after, least significant byte first.
class BinaryWriter {
public:
    BinaryWriter(BinaryWriter&&) noexcept;
    ~BinaryWriter();
    BinaryWriter& operator<<(int v);
    BinaryWriter& operator<<(float v);
    void done();

private:
    friend class Units;
    BinaryWriter(Connection* c);
    void put(std::uint32_t v);
    Connection* c_;
    int uncaught_;
    bool finished_ = false;
};

class Units {
public:
    Units();
    ~Units();
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;

    // Opens `unit` on file `name`. Status Old requires the file to exist;
    // Unknown opens an existing file or creates it, and a file written from
    // its first record ends after the last record written. With a status
    // result a failure sets it to a positive value and returns false, and the
    // unit keeps its old connection; without one a failure stops the run.
    // `atomic`: records go to a temporary file beside `name` (a new file of
    // an unpredictable name, created exclusively, so that no existing file
    // or symbolic link is ever written through), renamed over `name` when
    // the unit is closed normally, removed if the run stops first.
    // A file opened Unknown and closed without a record read or written is
    // left empty (an output file never shows an earlier run's records).
    // A failure of an output file stops the run with Exit::FileError, one of
    // an Old input with Exit::InputError ("NAME: cannot open (reason)").
    bool open(int unit, const std::string& name, Status status, Form form,
              int* status_result = nullptr, bool atomic = false);
    // Connects `unit` to `text` held in memory, read as a text file called
    // `name` (a deck read from a pipe, the built-in message texts).
    void open_text(int unit, const std::string& name, std::string text);
    // Gives the text of `name`, read once from a stream (a FIFO, a pipe):
    // a later Old text open of `name` reads this text, not the stream.
    void provide_text(const std::string& name, std::string text) { provided_[name] = std::move(text); }
    bool has_text(const std::string& name) const { return provided_.count(name) != 0; }
    // Why the last open failed ("No such file or directory", or for an
    // atomic open "no temporary file can be made in the folder D: reason").
    const std::string& open_failure() const { return open_failure_; }
    // The temporary files of the atomic units now open.
    std::vector<std::string> temporary_files() const;
    // Removes those temporary files at once, for an exit that will not
    // close the units (a fast exit after a second signal). Allocates
    // nothing; the units stay open and are discarded when closed.
    void discard_temporaries() noexcept;
    // Closing unit 5 or 6 connects it to the keyboard or the screen again.
    // A write failure of the unit ("NAME: cannot write (reason)") stops the
    // run here, at a rewind, at flush_all or at the unit's next statement.
    void close(int unit);
    void rewind(int unit);
    // Closes every unit (the stop of the program). With `completed` false,
    // atomic units are discarded instead of renamed into place and nothing
    // is thrown; with `completed` true a write failure stops the run after
    // every unit has been closed (an atomic file that failed is discarded).
    void close_all(bool completed);
    bool is_open(int unit) const;
    std::string file_name(int unit) const;   // "" when not connected to a file
    int line(int unit) const;                // number of the last record read on the unit (1-based)
    // While `sink` is set, every text record written to `unit` is also
    // appended to it, as stored, with a line feed (nullptr ends the copy).
    void copy_records(int unit, std::string* sink);
    bool copying(int unit) const;            // a copy of `unit` is being taken

    Writer write(int unit, const Layout& layout);
    Reader read(int unit, const Layout& layout, bool eof_branch = false);
    BinaryWriter write_binary(int unit);

    // Screen (unit 6) and keyboard (unit 5 before it is opened on a file).
    // Tests may redirect them; `quiet` drops everything written to unit 6.
    void set_screen(std::FILE* out);
    void set_keyboard(std::FILE* in);
    void set_quiet(bool q);
    bool quiet() const;
    void flush_all();
    // Writes the unit's buffered records to its file (a failure stops the
    // run as at flush_all); nothing for a unit not connected to a file.
    void flush(int unit);

    // The files of every unit connected to one, as they stand between two
    // statements: their contents, positions and record counts. Restoring puts
    // every file back as it was (reopening a unit closed since) and closes
    // the units opened since. Not for a unit with an atomic file open.
    std::shared_ptr<const UnitsSnapshot> snapshot();
    void restore(const UnitsSnapshot& snap);

private:
    friend class Writer;
    friend class Reader;
    friend class BinaryWriter;
    Connection* connection(int unit);
    Connection* connect_console(int unit);
    void flush_screen();
    std::map<int, std::unique_ptr<Connection>> table_;
    std::map<std::string, std::string> provided_;   // provide_text
    std::FILE* screen_ = stdout;
    std::FILE* keyboard_ = stdin;
    bool quiet_ = false;
    std::string open_failure_;
};

// Copies the text records written to `unit` into `sink` while it lives
// (Units::copy_records); the copy ends however the scope is left, so a
// stop thrown inside a record write leaves no pointer to a dead sink.
class RecordCopy {
public:
    RecordCopy(Units& io, int unit, std::string* sink) : io_(io), unit_(unit) { io_.copy_records(unit_, sink); }
    ~RecordCopy() {
        if (io_.is_open(unit_)) io_.copy_records(unit_, nullptr);
    }
    RecordCopy(const RecordCopy&) = delete;
    RecordCopy& operator=(const RecordCopy&) = delete;

private:
    Units& io_;
    int unit_;
};

}  // namespace rivnet
