// One connection of the unit table: a file (text or binary records), the
// screen or the keyboard. Private to records/: the statements (Writer,
// Reader, BinaryWriter) and the table (Units) share it.
//
// A file connection keeps its own input and output buffers; the file is
// opened unbuffered and moved in large blocks. Writing after reading (or
// after an open or a rewind) cuts the file at the current position, so a
// sequential file always ends after the last record written. Write
// failures are remembered on the connection and reported by the next
// statement, flush, rewind or close of the unit, never from a destructor.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "records/units.h"

namespace rivnet {

// Sizes of a file connection's output and input buffers.
inline constexpr std::size_t OUT_BUFFER = 256 * 1024;
inline constexpr std::size_t IN_BUFFER = 64 * 1024;

// Longest text record read: a file without line ends (a binary file, a
// device) is refused here instead of being read into memory whole.
inline constexpr std::size_t MAX_RECORD = 64 * 1024;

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
    std::string memory;        // the text of a unit opened on memory (open_text)
    bool in_memory = false;    // opened on `memory`: read only, never rewritten

    // Room for n more characters of the text record; returns where they go.
    char* grow(std::size_t n) {
        if (rec_len + n > rec.size()) rec.resize(std::max(rec.size() * 2, rec_len + n + 256));
        char* p = rec.data() + rec_len;
        rec_len += n;
        return p;
    }

    void note_error(int e);
    void flush_out();
    void put_bytes(const char* p, std::size_t n);
    // Sets the file's length to `off` and places the next write there.
    void cut_at(long long off);
    void begin_write();
    void begin_read();
    // Reads the next record into `record`; false at the end of the input.
    // A record longer than MAX_RECORD stops the run.
    bool read_file_record();
    bool read_keyboard_record();

    std::string write_failure() const { return name + ": cannot write (" + error + ")"; }
};

// A console connection (the screen or the keyboard) on `f`.
std::unique_ptr<Connection> console(Connection::Kind kind, std::FILE* f);

// Ends a file connection: the buffered records are written, an untouched
// file opened Unknown is left empty, an atomic temporary is renamed into
// place (completed) or removed. Returns the first write failure, "" if none.
std::string finish(Connection& c, bool completed);

}  // namespace rivnet
