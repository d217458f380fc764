// Cards and fields of the check's reader: the records of a file, one field
// read by the run's own conversion rules, and the findings tied to them.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "check/reader.h"
#include "engine/deck_stream.h"
#include "records/fields.h"

namespace rivnet::check {

CardFile load_card_file(const std::string& name) {
    CardFile f;
    f.name = name;
    std::error_code ec;
    if (name.empty() || std::filesystem::is_directory(name, ec)) {
        f.open_error = name + ": cannot open (" + std::strerror(name.empty() ? ENOENT : EISDIR) + ")";
        return f;
    }
    errno = 0;
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        f.open_error = name + ": cannot open (" + std::strerror(errno ? errno : ENOENT) + ")";
        return f;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return card_file_from_text(name, ss.str());
}

bool read_once(const std::string& path, int wait, std::string& text, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) return false;
    if (fs::is_regular_file(st) && !is_stream(path)) return false;
    StreamDeck s = read_stream_deck(path, {}, STREAM_DECK_LIMIT, wait);
    if (s.ok) text = std::move(s.text);
    else error = s.error;
    return true;
}

CardFile card_file_from_text(const std::string& name, const std::string& text) {
    CardFile f;
    f.name = name;
    // A record ends at a line feed; a carriage return before it is not part
    // of the record, and a last line without a line feed is a record.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t e = text.find('\n', pos);
        if (e == std::string::npos) e = text.size();
        std::string rec = text.substr(pos, e - pos);
        if (!rec.empty() && rec.back() == '\r') rec.pop_back();
        f.lines.push_back(std::move(rec));
        pos = e + 1;
    }
    return f;
}

std::string ifield(int w, long long v) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

const std::string* Reader::take(CardFile& f, const char* what, const char* layout) {
    if (stopped_) return nullptr;
    if (f.next >= f.lines.size()) {
        refuse_line(f, static_cast<int>(f.lines.size()) + 1, 0, 0, what,
                    std::string("the file ends before this record (layout \"") + layout + "\")", "end-of-file");
        cannot_go_on(f.name + " ends before its " + what);
        return nullptr;
    }
    return &f.lines[f.next++];
}

namespace {

std::string_view field_text(const std::string& rec, int col, int w) {
    if (col >= static_cast<int>(rec.size())) return {};
    const int n = std::min(w, static_cast<int>(rec.size()) - col);
    return std::string_view(rec).substr(static_cast<std::size_t>(col), static_cast<std::size_t>(n));
}

// A field's place: columns col+1 .. col+w of the card about to be taken.
template <class T>
Val<T> placed(CardFile& f, int col, int w, const std::string& name) {
    Val<T> v;
    v.name = name;
    v.file = &f;
    v.line = static_cast<int>(f.next);
    v.col1 = col + 1;
    v.col2 = col + w;
    return v;
}

}  // namespace

Val<int> Reader::int_field(CardFile& f, const std::string& rec, int col, int w, const std::string& name) {
    Val<int> v = placed<int>(f, col, w, name);
    const std::string_view t = field_text(rec, col, w);
    int x = 0;
    if (fields::get_int(t, x) != fields::Parse::Ok) {
        refuse(v, name, "\"" + fields::escaped(t) + "\" is not a number", "not-a-number");
        return v;
    }
    v.v = x;
    v.ok = true;
    return v;
}

Val<real> Reader::real_field(CardFile& f, const std::string& rec, int col, int w, int d, const std::string& name) {
    Val<real> v = placed<real>(f, col, w, name);
    const std::string_view t = field_text(rec, col, w);
    float x = 0;
    const fields::Parse p = fields::get_real(t, d, x);
    if (p != fields::Parse::Ok) {
        refuse(v, name,
               "\"" + fields::escaped(t) + "\" " + (p == fields::Parse::NotNumber ? "is not a number" : "is out of range for a real"),
               "not-a-number");
        return v;
    }
    v.v = x;
    v.ok = true;
    return v;
}

template <class T>
void Reader::refuse(const Val<T>& at, const std::string& field, const std::string& message, const char* code) {
    refuse_line(*at.file, at.line, at.col1, at.col2, field, message, code);
}
template void Reader::refuse(const Val<int>&, const std::string&, const std::string&, const char*);
template void Reader::refuse(const Val<real>&, const std::string&, const std::string&, const char*);

void Reader::refuse_line(const CardFile& f, int line, int c1, int c2, const std::string& field,
                         const std::string& message, const char* code) {
    rep_.findings.push_back({Severity::Refusal, f.name, line, c1, c2, field, message, code});
}

void Reader::warn_line(const CardFile& f, int line, int c1, int c2, const std::string& field,
                       const std::string& message, const char* code) {
    rep_.findings.push_back({Severity::Warning, f.name, line, c1, c2, field, message, code});
}

void Reader::cannot_go_on(const std::string& why) {
    if (stopped_) return;
    stopped_ = true;
    rep_.complete = false;
    rep_.stopped_because = why;
}

void Reader::header(const char* what) {
    // A header card: free text, read whole and not used.
    take(d_.deck, what, "(A80)");
}

CardVals Reader::card_fields(CardFile& f, const std::string& rec, const cards::Card& c, int base,
                             const std::string& prefix) {
    CardVals v;
    int s = 0;
    for (const cards::Field& fd : cards::fields(c.key))
        for (int k = 0; k < fd.count; ++k, ++s) {
            const int col = base + fd.first - 1 + k * fd.width;
            const std::string name = prefix + cards::label(fd, k);
            if (fd.kind == 'I') v.i[s] = int_field(f, rec, col, fd.width, name);
            else v.f[s] = real_field(f, rec, col, fd.width, fd.decimals, name);
        }
    return v;
}

bool Reader::card(CardFile& f, const cards::Card& c, const std::string& what, const std::string& prefix,
                  CardVals& v) {
    const std::string* rec = take(f, what.c_str(), cards::layout_text(c).c_str());
    if (!rec) return false;
    v = card_fields(f, *rec, c, 0, prefix);
    return true;
}

std::vector<CardVals> Reader::entries(CardFile& f, int n, const cards::Card& c, const std::string& card_what,
                                      const std::string& what) {
    std::vector<CardVals> out;
    const int per = c.per_card;
    const int cards = n > 0 ? (n + per - 1) / per : 1;
    int k = 0;
    for (int card = 0; card < cards; ++card) {
        const std::string* rec = take(f, card_what.c_str(), cards::layout_text(c).c_str());
        if (!rec) return out;
        for (int e = 0; e < per && k < n; ++e, ++k)
            out.push_back(card_fields(f, *rec, c, c.entry_columns * e, what + " " + std::to_string(k + 1) + ", "));
    }
    return out;
}

}  // namespace rivnet::check
