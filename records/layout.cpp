// The layout compiler: a recursive-descent parse of the edit-descriptor
// notation into a flat program of operations with matched group brackets.
#include "records/layout.h"

#include <stdexcept>

namespace rivnet {

namespace {

constexpr int MAX_WIDTH = 255;      // widest field or skip a layout may ask for
constexpr int MAX_REPEAT = 10000;   // largest repeat count

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

class LayoutParser {
public:
    LayoutParser(Layout& l) : l_(l), s_(l.text_) {}

    void parse() {
        skip_blanks();
        if (at_end() || s_[p_] != '(') fail("a layout starts with '('");
        ++p_;
        list(0);
        ++p_;  // the closing parenthesis, checked by list()
        skip_blanks();
        if (!at_end()) fail("text after the closing parenthesis");
        l_.reversion_ = last_top_group_;
    }

private:
    // What the previous item of a list was, for the comma rules.
    enum class Prev { Start, Comma, Slash, Literal, Plain };

    Layout& l_;
    const std::string& s_;
    std::size_t p_ = 0;
    int last_top_group_ = 0;

    bool at_end() const { return p_ >= s_.size(); }
    void skip_blanks() {
        while (!at_end() && s_[p_] == ' ') ++p_;
    }

    [[noreturn]] void fail(const std::string& what) const { fail_at(p_, what); }
    [[noreturn]] void fail_at(std::size_t pos, const std::string& what) const {
        std::string msg = "layout error: " + what + "\n  " + s_ + "\n  " + std::string(pos, ' ') + "^";
        throw std::logic_error(msg);
    }

    // An unsigned number at p_; -1 when there is no digit.
    int number(int limit, const char* what) {
        if (at_end() || !is_digit(s_[p_])) return -1;
        std::size_t start = p_;
        long v = 0;
        while (!at_end() && is_digit(s_[p_])) {
            v = v * 10 + (s_[p_] - '0');
            if (v > limit) fail_at(start, std::string(what) + " too large");
            ++p_;
        }
        return static_cast<int>(v);
    }

    int emit(LayoutOp o) {
        l_.ops_.push_back(o);
        return static_cast<int>(l_.ops_.size()) - 1;
    }

    void literal_op(std::size_t src, const std::string& text) {
        LayoutOp o{Op::Literal};
        o.lit_begin = static_cast<std::uint32_t>(l_.literals_.size());
        o.lit_len = static_cast<std::uint32_t>(text.size());
        o.src = static_cast<std::uint32_t>(src);
        o.src_len = static_cast<std::uint32_t>(p_ - src);
        l_.literals_ += text;
        emit(o);
    }

    // The items of a group up to its closing parenthesis (left at p_).
    void list(int depth) {
        Prev prev = Prev::Start;
        for (;;) {
            skip_blanks();
            if (at_end()) fail("missing ')'");
            char c = s_[p_];
            if (c == ')') {
                if (prev == Prev::Start) fail("empty group");
                if (prev == Prev::Comma) fail("comma before ')'");
                return;
            }
            if (c == ',') {
                if (prev == Prev::Start || prev == Prev::Comma) fail("unexpected comma");
                ++p_;
                prev = Prev::Comma;
                continue;
            }
            if (c == '/') {
                LayoutOp o{Op::Slash};
                o.src = static_cast<std::uint32_t>(p_);
                o.src_len = 1;
                emit(o);
                ++p_;
                prev = Prev::Slash;
                continue;
            }
            bool lit = (c == '\'');
            if (!lit && is_digit(c)) {
                // nH literal?
                std::size_t q = p_;
                while (q < s_.size() && is_digit(s_[q])) ++q;
                lit = q < s_.size() && upper(s_[q]) == 'H';
            }
            if (prev == Prev::Plain && !lit) fail("missing comma");
            item(depth);
            prev = (lit ? Prev::Literal : Prev::Plain);
        }
    }

    void item(int depth) {
        std::size_t start = p_;
        if (s_[p_] == '\'') {
            ++p_;
            std::string text;
            for (;;) {
                if (at_end()) fail_at(start, "unterminated literal");
                if (s_[p_] == '\'') {
                    if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
                        text += '\'';
                        p_ += 2;
                        continue;
                    }
                    ++p_;
                    break;
                }
                text += s_[p_++];
            }
            literal_op(start, text);
            return;
        }
        int n = number(MAX_REPEAT, "repeat count");
        skip_blanks();
        if (at_end()) fail("missing ')'");
        std::size_t dstart = p_;
        char c = upper(s_[p_]);
        if (n == 0) fail_at(start, "a count of zero");
        switch (c) {
        case 'H': {
            if (n < 0) fail("H needs a count before it");
            ++p_;
            if (p_ + n > s_.size()) fail_at(start, "the H literal runs past the end of the layout");
            std::string text = s_.substr(p_, n);
            p_ += n;
            literal_op(start, text);
            return;
        }
        case 'X': {
            ++p_;
            LayoutOp o{Op::Skip};
            o.w = n < 0 ? 1 : n;
            if (o.w > MAX_WIDTH) fail_at(start, "skip too wide");
            o.src = static_cast<std::uint32_t>(start);
            o.src_len = static_cast<std::uint32_t>(p_ - start);
            emit(o);
            return;
        }
        case '/': {
            // r/ : r record ends
            for (int k = 0; k < n; ++k) {
                LayoutOp o{Op::Slash};
                o.src = static_cast<std::uint32_t>(p_);
                o.src_len = 1;
                emit(o);
            }
            ++p_;
            return;
        }
        case '(': {
            if (depth + 1 > MAX_LAYOUT_DEPTH) fail("groups nested too deeply");
            ++p_;
            LayoutOp b{Op::GroupBegin};
            b.repeat = n < 0 ? 1 : n;
            b.src = static_cast<std::uint32_t>(start);
            int bi = emit(b);
            if (depth == 0) last_top_group_ = bi;
            list(depth + 1);
            ++p_;  // ')'
            LayoutOp e{Op::GroupEnd};
            e.jump = bi;
            e.src = static_cast<std::uint32_t>(p_ - 1);
            e.src_len = 1;
            int ei = emit(e);
            l_.ops_[bi].jump = ei;
            l_.ops_[bi].src_len = static_cast<std::uint32_t>(p_ - start);
            return;
        }
        case 'I': case 'F': case 'E': case 'A': {
            ++p_;
            LayoutOp o{c == 'I' ? Op::Int : c == 'F' ? Op::Fixed : c == 'E' ? Op::Expo : Op::Alpha};
            o.repeat = n < 0 ? 1 : n;
            o.src = static_cast<std::uint32_t>(dstart);
            int w = number(MAX_WIDTH, "field width");
            if (w < 0 && c != 'A') fail(std::string("a width after ") + c);
            if (w == 0) fail_at(p_ - 1, "a field width of zero");
            o.w = w < 0 ? 0 : w;
            if (c == 'F' || c == 'E') {
                if (at_end() || s_[p_] != '.') fail(std::string("'.' and the decimals after ") + c + std::to_string(w));
                ++p_;
                int d = number(MAX_WIDTH, "decimals");
                if (d < 0) fail("the decimals after '.'");
                if (d >= w) fail_at(dstart, "no room for the decimals in the field");
                if (c == 'E' && d == 0) fail_at(dstart, "E needs at least one decimal");
                o.d = d;
            }
            o.src_len = static_cast<std::uint32_t>(p_ - dstart);
            l_.has_data_ = true;
            emit(o);
            return;
        }
        case '\'':
            fail_at(start, "a repeat count before a literal");
        default:
            fail("unknown descriptor");
        }
    }
};

Layout::Layout(std::string_view text) : text_(text) {
    LayoutParser(*this).parse();
}

std::string Layout::descriptor(int i) const {
    if (i < 0 || i >= static_cast<int>(ops_.size())) return {};
    const LayoutOp& o = ops_[i];
    return text_.substr(o.src, o.src_len);
}

}  // namespace rivnet
