// Reader for the hydraulic summary file "SUMRY2.OUT", in either of its two
// forms, for programs that take the network and its hydraulics from a
// RIVNET run. Header-only, standard library only.
//
//     rivnet::summary::Summary s = rivnet::summary::read_summary("SUMRY2.OUT");
//     for (const auto& b : s.blocks) use(b.cycle, b.segments[j - 1].VOL, b.QAVG[n - 1]);
//
// The file is a header (the network, written once) followed by one block
// per quality time step of NODYN hydraulic cycles:
//   B1  the cycle at the start of the quality time step
//   B2  per junction (segment): VOL, QJAVG, SEGFLO, SEGDEP, SEGVEL at the start
//   B3  per channel: QAVG, the flow averaged over the quality time step
// Binary form: every record is a run of 4-byte little-endian items (32-bit
// integers and IEEE single-precision reals) framed by its length L (item
// bytes + 8) before and after. Text form: fixed columns, lines ending in
// CR LF. A binary file starts with the length 40 of its first record.
//
// Lists are 0-based here: junction J is segments[J - 1], channel N is
// QAVG[N - 1]. A file that does not follow the layout throws FormatError
// with the file name and the place (line and columns, or byte offset): a
// text line without its line end or of another length than its record, a
// binary record cut short, a count the rest of the file cannot hold, a
// block that does not start where the header's ISUMB and NODYN put it, or
// fewer blocks than the header's first summary point (LSTCYC) announces.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rivnet::summary {

struct Channel {
    float CLEN = 0;     // length, m
    float WIDTH = 0;    // width, m
    float ROUGH = 0;    // Manning roughness
    int JEND1 = 0;      // end junction, the lower number
    int JEND2 = 0;      // end junction, the higher number
};

struct Junction {
    float SURF = 0;     // surface area, m2
    int JCHAN[10] = {}; // channels entering the junction, 0 = none
};

struct ConstantFlow {
    int JCF = 0;        // junction
    float QCF = 0;      // flow, m3/s, withdrawals positive
};

struct VariableFlow {
    int JVF = 0;                // junction
    int NPVF = 0;               // number of points
    std::vector<int> ITVF;      // cycle number of each point
    std::vector<float> QVF;     // flow of each point, m3/s, withdrawals positive
};

struct Header {
    int NJ = 0;         // junctions (segments)
    int NC = 0;         // channels
    float DELT = 0;     // hydraulic time step, s
    int ISUMB = 0;      // cycle at which the summary begins
    int LSTCYC = 0;     // cycle of the first summary point
    int SUMRY = 0;      // 1 binary, 2 (or 3) text
    int NODYN = 0;      // hydraulic cycles per quality time step
    float TZERO = 0;    // starting time of the run, s
    std::vector<Channel> channels;
    std::vector<Junction> junctions;
    std::vector<ConstantFlow> constant_flows;
    std::vector<VariableFlow> variable_flows;
};

struct Segment {
    float VOL = 0;      // volume at the start of the quality time step, m3
    float QJAVG = 0;    // net flow drawn from the junction, m3/s
    float SEGFLO = 0;   // magnitude of the flow through the segment, m3/s
    float SEGDEP = 0;   // mean depth, m
    float SEGVEL = 0;   // mean speed, m/s
};

struct Block {
    int cycle = 0;                  // cycle at the start of the quality time step
    std::vector<Segment> segments;  // one per junction
    std::vector<float> QAVG;        // one per channel, m3/s
};

struct Summary {
    bool binary = false;
    Header header;
    std::vector<Block> blocks;
};

struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True when the bytes begin as a binary summary file does.
inline bool is_binary(std::string_view bytes) {
    return bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 40 && bytes[1] == 0 &&
           bytes[2] == 0 && bytes[3] == 0;
}

namespace detail {

// Bytes of a field as a message shows them: control bytes and bytes above
// 126 as \xHH, a backslash doubled.
inline std::string shown_bytes(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 32 && c < 127) {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The header's promise about the blocks: they start at ISUMB and follow
// each other every NODYN cycles, and the first summary point (LSTCYC) was
// reached, so at least (LSTCYC - ISUMB) / NODYN of them are there.
inline long long blocks_announced(const Header& h) {
    if (h.NODYN <= 0 || h.LSTCYC < h.ISUMB) return 0;
    return (static_cast<long long>(h.LSTCYC) - h.ISUMB) / h.NODYN;
}
inline long long block_cycle(const Header& h, std::size_t index) {
    return static_cast<long long>(h.ISUMB) + static_cast<long long>(index) * h.NODYN;
}

class BinaryRecords {
public:
    BinaryRecords(std::string_view bytes, std::string name) : b_(bytes), name_(std::move(name)) {}
    bool at_end() const { return pos_ >= b_.size(); }
    std::size_t offset() const { return pos_; }
    [[noreturn]] void fail_at(std::size_t at, const std::string& msg) const { fail(at, msg); }

    // Starts the next record, which must hold `items` 4-byte items.
    void begin(long long items, const char* what) {
        start_ = pos_;
        const std::int32_t len = raw(what);
        if (len < 8 || (len - 8) % 4 != 0) fail(start_, std::string(what) + ": record length " + std::to_string(len) + " is not 8 plus a whole number of 4-byte items");
        if (static_cast<long long>(len - 8) != items * 4)
            fail(start_, std::string(what) + ": record holds " + std::to_string((len - 8) / 4) +
                             " items where " + std::to_string(items) + " were expected");
        if (pos_ + static_cast<std::size_t>(len - 8) + 4 > b_.size()) fail(start_, std::string(what) + ": record runs past the end of the file");
        len_ = len;
    }
    int int_item(const char* what) { return raw(what); }
    float real_item(const char* what) {
        std::int32_t v = raw(what);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    void end(const char* what) {
        const std::size_t at = pos_;
        if (raw(what) != len_) fail(at, std::string(what) + ": the closing record length differs from the opening one");
    }

private:
    std::int32_t raw(const char* what) {
        if (pos_ + 4 > b_.size()) fail(pos_, std::string(what) + ": the file ends inside a record");
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b_[pos_ + i]);
        pos_ += 4;
        return static_cast<std::int32_t>(v);
    }
    [[noreturn]] void fail(std::size_t at, const std::string& msg) const {
        throw FormatError(name_ + ", byte " + std::to_string(at) + ": " + msg);
    }
    std::string_view b_;
    std::string name_;
    std::size_t pos_ = 0, start_ = 0;
    std::int32_t len_ = 0;
};

class TextLines {
public:
    TextLines(std::string_view text, std::string name) : name_(std::move(name)) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t e = text.find('\n', pos);
            if (e == std::string_view::npos)
                throw FormatError(name_ + ", line " + std::to_string(lines_.size() + 1) + " (byte " +
                                  std::to_string(pos) + "): the file ends inside this line (it has no line end)");
            std::string_view line = text.substr(pos, e - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.push_back(line);
            pos = e + 1;
        }
    }
    bool at_end() const { return next_ >= lines_.size(); }
    std::size_t remaining() const { return lines_.size() - next_; }
    std::size_t line_number() const { return next_; }   // of the line last taken
    // Takes the next line, a record of `length` columns (its fields are
    // right-justified, so a whole record is exactly that long).
    void next(const char* what, std::size_t length) {
        if (at_end()) throw FormatError(name_ + ": the file ends where " + std::string(what) + " was expected");
        cur_ = lines_[next_++];
        what_ = what;
        if (cur_.size() != length)
            throw FormatError(name_ + ", line " + std::to_string(next_) + " (" + what + "): " +
                              std::to_string(cur_.size()) + " columns where the record has " +
                              std::to_string(length));
    }
    // Refuses a count announced by the header that the lines left cannot hold.
    void need(long long lines, const char* what) const {
        if (lines > static_cast<long long>(remaining()))
            throw FormatError(name_ + ", line " + std::to_string(next_) + ": " + what + " need " +
                              std::to_string(lines) + " lines; the file has " + std::to_string(remaining()) +
                              " more");
    }
    [[noreturn]] void fail(const std::string& msg) const {
        throw FormatError(name_ + ", line " + std::to_string(next_) + ": " + msg);
    }
    int int_field(int col, int width, const char* field) {
        std::string f = field_text(col, width);
        if (f.empty()) return 0;
        int v = 0;
        const char* b = f.data() + (f[0] == '+' ? 1 : 0);
        auto [p, ec] = std::from_chars(b, f.data() + f.size(), v);
        if (ec != std::errc() || p != f.data() + f.size()) bad(col, width, field, f);
        return v;
    }
    float real_field(int col, int width, const char* field) {
        std::string f = field_text(col, width);
        if (f.empty()) return 0.0f;
        float v = 0;
        const char* b = f.data() + (f[0] == '+' ? 1 : 0);
        auto [p, ec] = std::from_chars(b, f.data() + f.size(), v);
        if (ec != std::errc() || p != f.data() + f.size()) bad(col, width, field, f);
        return v;
    }

private:
    // The field's text without blanks (columns are 1-based).
    std::string field_text(int col, int width) const {
        std::string f;
        for (int c = col - 1; c < col - 1 + width && c < static_cast<int>(cur_.size()); ++c)
            if (cur_[c] != ' ') f += cur_[c];
        return f;
    }
    [[noreturn]] void bad(int col, int width, const char* field, const std::string& f) const {
        std::string msg = name_ + ", line " + std::to_string(next_) + ", columns " +
                          std::to_string(col) + "-" + std::to_string(col + width - 1) + " (" +
                          what_ + ", " + field + "): ";
        if (f.find('*') != std::string::npos)
            msg += "the value did not fit its field when the file was written (\"" + shown_bytes(f) + "\")";
        else
            msg += "\"" + shown_bytes(f) + "\" is not a number";
        throw FormatError(msg);
    }
    std::vector<std::string_view> lines_;
    std::size_t next_ = 0;
    std::string_view cur_;
    const char* what_ = "";
    std::string name_;
};

inline void check_count(long long n, const char* what, const std::string& name) {
    if (n < 0 || n > 1000000)
        throw FormatError(name + ": " + what + " " + std::to_string(n) + " is not a usable count");
}

inline Summary parse_binary(std::string_view bytes, const std::string& name) {
    Summary s;
    s.binary = true;
    Header& h = s.header;
    BinaryRecords in(bytes, name);
    in.begin(8, "H1 (run)");
    h.NJ = in.int_item("H1");
    h.NC = in.int_item("H1");
    h.DELT = in.real_item("H1");
    h.ISUMB = in.int_item("H1");
    h.LSTCYC = in.int_item("H1");
    h.SUMRY = in.int_item("H1");
    h.NODYN = in.int_item("H1");
    h.TZERO = in.real_item("H1");
    in.end("H1 (run)");
    check_count(h.NJ, "the number of junctions", name);
    check_count(h.NC, "the number of channels", name);

    in.begin(5LL * h.NC, "H2 (channels)");
    h.channels.resize(h.NC);
    for (auto& c : h.channels) {
        c.CLEN = in.real_item("H2");
        c.WIDTH = in.real_item("H2");
        c.ROUGH = in.real_item("H2");
        c.JEND1 = in.int_item("H2");
        c.JEND2 = in.int_item("H2");
    }
    in.end("H2 (channels)");

    in.begin(11LL * h.NJ, "H3 (junctions)");
    h.junctions.resize(h.NJ);
    for (auto& j : h.junctions) {
        j.SURF = in.real_item("H3");
        for (int& k : j.JCHAN) k = in.int_item("H3");
    }
    in.end("H3 (junctions)");

    in.begin(1, "H4 (constant flow count)");
    const int ncf = in.int_item("H4");
    in.end("H4 (constant flow count)");
    check_count(ncf, "the number of constant flows", name);
    if (ncf > 0) {
        in.begin(2LL * ncf, "H5 (constant flows)");
        h.constant_flows.resize(ncf);
        for (auto& f : h.constant_flows) {
            f.JCF = in.int_item("H5");
            f.QCF = in.real_item("H5");
        }
        in.end("H5 (constant flows)");
    }

    in.begin(1, "H6 (variable flow count)");
    const int nvf = in.int_item("H6");
    in.end("H6 (variable flow count)");
    check_count(nvf, "the number of variable flows", name);
    if (nvf > 0) {
        in.begin(2LL * nvf, "H7 (variable flows)");
        h.variable_flows.resize(nvf);
        for (auto& f : h.variable_flows) {
            f.JVF = in.int_item("H7");
            f.NPVF = in.int_item("H7");
        }
        in.end("H7 (variable flows)");
        for (auto& f : h.variable_flows) {
            check_count(f.NPVF, "the number of points of a variable flow", name);
            in.begin(2LL * f.NPVF, "H8 (variable flow points)");
            for (int i = 0; i < f.NPVF; ++i) {
                f.ITVF.push_back(in.int_item("H8"));
                f.QVF.push_back(in.real_item("H8"));
            }
            in.end("H8 (variable flow points)");
        }
    }

    while (!in.at_end()) {
        Block b;
        const std::size_t at = in.offset();
        in.begin(1, "B1 (block cycle)");
        b.cycle = in.int_item("B1");
        in.end("B1 (block cycle)");
        if (h.NODYN > 0 && b.cycle != block_cycle(h, s.blocks.size()))
            in.fail_at(at, "block " + std::to_string(s.blocks.size() + 1) + " starts at cycle " +
                               std::to_string(b.cycle) + " where the header's ISUMB and NODYN put cycle " +
                               std::to_string(block_cycle(h, s.blocks.size())));
        in.begin(5LL * h.NJ, "B2 (segments)");
        b.segments.resize(h.NJ);
        for (auto& g : b.segments) {
            g.VOL = in.real_item("B2");
            g.QJAVG = in.real_item("B2");
            g.SEGFLO = in.real_item("B2");
            g.SEGDEP = in.real_item("B2");
            g.SEGVEL = in.real_item("B2");
        }
        in.end("B2 (segments)");
        in.begin(h.NC, "B3 (channel flows)");
        b.QAVG.resize(h.NC);
        for (float& q : b.QAVG) q = in.real_item("B3");
        in.end("B3 (channel flows)");
        s.blocks.push_back(std::move(b));
    }
    if (static_cast<long long>(s.blocks.size()) < blocks_announced(h))
        in.fail_at(in.offset(), "the file ends after " + std::to_string(s.blocks.size()) +
                                    " blocks; its header announces at least " +
                                    std::to_string(blocks_announced(h)) + " (cycles " + std::to_string(h.ISUMB) +
                                    " to " + std::to_string(h.LSTCYC) + ", " + std::to_string(h.NODYN) +
                                    " cycles each)");
    return s;
}

inline Summary parse_text(std::string_view text, const std::string& name) {
    Summary s;
    s.binary = false;
    Header& h = s.header;
    TextLines in(text, name);
    // A record whose item list is empty is one empty line.
    auto lines_for = [](long long n) { return n > 0 ? n : 1; };

    in.next("H1 (run)", 65);
    h.NJ = in.int_field(2, 5, "NJ");
    h.NC = in.int_field(9, 5, "NC");
    h.DELT = in.real_field(16, 10, "DELT");
    h.ISUMB = in.int_field(28, 5, "ISUMB");
    h.LSTCYC = in.int_field(35, 5, "LSTCYC");
    h.SUMRY = in.int_field(42, 5, "SUMRY");
    h.NODYN = in.int_field(49, 5, "NODYN");
    h.TZERO = in.real_field(56, 10, "TZERO");
    check_count(h.NJ, "the number of junctions", name);
    check_count(h.NC, "the number of channels", name);

    in.need(lines_for(h.NC) + lines_for(h.NJ) + 2, "the channels and junctions it announces");
    h.channels.resize(h.NC);
    for (long long i = 0; i < lines_for(h.NC); ++i) {
        in.next("H2 (channels)", h.NC == 0 ? 0 : 72);
        if (h.NC == 0) break;
        Channel& c = h.channels[i];
        c.CLEN = in.real_field(2, 20, "CLEN");
        c.WIDTH = in.real_field(24, 20, "WIDTH");
        c.ROUGH = in.real_field(46, 15, "ROUGH");
        c.JEND1 = in.int_field(63, 5, "JEND(N,1)");
        c.JEND2 = in.int_field(68, 5, "JEND(N,2)");
    }
    h.junctions.resize(h.NJ);
    for (long long i = 0; i < lines_for(h.NJ); ++i) {
        in.next("H3 (junctions)", h.NJ == 0 ? 0 : 76);
        if (h.NJ == 0) break;
        Junction& j = h.junctions[i];
        j.SURF = in.real_field(2, 20, "SURF");
        for (int k = 0; k < 10; ++k) j.JCHAN[k] = in.int_field(27 + 5 * k, 5, "JCHAN");
    }
    in.next("H4 (constant flow count)", 6);
    const int ncf = in.int_field(2, 5, "NCF");
    check_count(ncf, "the number of constant flows", name);
    in.need(ncf + 1, "the constant flows it announces");
    h.constant_flows.resize(ncf);
    for (auto& f : h.constant_flows) {
        in.next("H5 (constant flows)", 23);
        f.JCF = in.int_field(2, 10, "JCF");
        f.QCF = in.real_field(14, 10, "QCF");
    }
    in.next("H6 (variable flow count)", 6);
    const int nvf = in.int_field(2, 5, "NVF");
    check_count(nvf, "the number of variable flows", name);
    in.need(2LL * nvf, "the variable flows it announces");
    h.variable_flows.resize(nvf);
    for (auto& f : h.variable_flows) {
        in.next("H7 (variable flows)", 23);
        f.JVF = in.int_field(2, 10, "JVF");
        f.NPVF = in.int_field(14, 10, "NPVF");
        check_count(f.NPVF, "the number of points of a variable flow", name);
    }
    for (auto& f : h.variable_flows) {
        in.need(lines_for(f.NPVF), "the points of a variable flow");
        for (long long i = 0; i < lines_for(f.NPVF); ++i) {
            in.next("H8 (variable flow points)", f.NPVF == 0 ? 0 : 43);
            if (f.NPVF == 0) break;
            f.ITVF.push_back(in.int_field(2, 20, "ITVF"));
            f.QVF.push_back(in.real_field(24, 20, "QVF"));
        }
    }

    while (!in.at_end()) {
        Block b;
        in.next("B1 (block cycle)", 5);
        b.cycle = in.int_field(1, 5, "cycle");
        if (h.NODYN > 0 && b.cycle != block_cycle(h, s.blocks.size()))
            in.fail("block " + std::to_string(s.blocks.size() + 1) + " starts at cycle " + std::to_string(b.cycle) +
                    " where the header's ISUMB and NODYN put cycle " +
                    std::to_string(block_cycle(h, s.blocks.size())));
        in.need(lines_for(h.NJ) + lines_for(h.NC), "a block");
        b.segments.resize(h.NJ);
        for (long long i = 0; i < lines_for(h.NJ); ++i) {
            in.next("B2 (segments)", h.NJ == 0 ? 0 : 108);
            if (h.NJ == 0) break;
            Segment& g = b.segments[i];
            g.VOL = in.real_field(1, 20, "VOL");
            g.QJAVG = in.real_field(23, 20, "QJAVG");
            g.SEGFLO = in.real_field(45, 20, "SEGFLO");
            g.SEGDEP = in.real_field(67, 20, "SEGDEP");
            g.SEGVEL = in.real_field(89, 20, "SEGVEL");
        }
        b.QAVG.resize(h.NC);
        for (long long i = 0; i < lines_for(h.NC); ++i) {
            in.next("B3 (channel flows)", h.NC == 0 ? 0 : 20);
            if (h.NC == 0) break;
            b.QAVG[i] = in.real_field(1, 20, "QAVG");
        }
        s.blocks.push_back(std::move(b));
    }
    if (static_cast<long long>(s.blocks.size()) < blocks_announced(h))
        in.fail("the file ends after " + std::to_string(s.blocks.size()) + " blocks; its header announces at least " +
                std::to_string(blocks_announced(h)) + " (cycles " + std::to_string(h.ISUMB) + " to " +
                std::to_string(h.LSTCYC) + ", " + std::to_string(h.NODYN) + " cycles each)");
    return s;
}

}  // namespace detail

// Reads a summary file held in memory; `name` is used in messages.
inline Summary parse_summary(std::string_view bytes, const std::string& name = "SUMRY2.OUT") {
    if (bytes.empty()) throw FormatError(name + ": the file is empty");
    return is_binary(bytes) ? detail::parse_binary(bytes, name) : detail::parse_text(bytes, name);
}

// Reads the summary file at `path`, which must be a regular file (not a
// directory, a device or a pipe).
inline Summary read_summary(const std::string& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) throw FormatError(path + ": the file cannot be opened (" +
                                                              (ec ? ec.message() : "No such file or directory") + ")");
    if (std::filesystem::is_directory(st)) throw FormatError(path + ": is a directory, not a summary file");
    if (!std::filesystem::is_regular_file(st)) throw FormatError(path + ": is not a regular file (a device or a pipe?)");
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) throw FormatError(path + ": the file cannot be opened (" + ec.message() + ")");
    std::ifstream f(path, std::ios::binary);
    if (!f) throw FormatError(path + ": the file cannot be opened");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(f.gcount()) != size)
        throw FormatError(path + ": the file changed while it was read");
    return parse_summary(bytes, path);
}

}  // namespace rivnet::summary
