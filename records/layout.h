// Compiled record layouts.
//
// A layout string in the edit-descriptor notation ("(1X,I5,2X,F10.4)") is
// parsed once into an immutable program of operations; the cursor that walks
// it while a record is read or written lives in the Reader / Writer
// (records/units.h), never in the compiled layout, so one compiled layout is
// shared by every statement that uses it.
//
// Usage: compile each layout once, typically as a function-local static:
//     static const Layout L_ECHO("(54X,I3,15X,F10.3,/)");
// A malformed layout throws std::logic_error whose message reprints the
// layout with a caret under the fault.
//
// The notation: Iw, Fw.d, Ew.d, Aw (A alone takes the item's length), nX,
// 'text' (an apostrophe inside is doubled), nHtext, / (also r/), and a
// repeat count r before a data descriptor or a parenthesised group. Commas
// separate the items; they may be left out next to a slash and next to a
// literal. Blanks outside literals are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rivnet {

enum class Op : std::uint8_t {
    Int,         // Iw
    Fixed,       // Fw.d
    Expo,        // Ew.d
    Alpha,       // Aw
    Skip,        // nX
    Literal,     // 'text' or nHtext
    Slash,       // /
    GroupBegin,  // r( ... ; `repeat` is r, `jump` the matching GroupEnd
    GroupEnd,    // ) ; `jump` is the matching GroupBegin
};

struct LayoutOp {
    Op op;
    int repeat = 1;      // repeat count of a data descriptor or group
    int w = 0;           // field width (Skip: columns; Alpha: 0 = the item's length)
    int d = 0;           // decimals
    int jump = -1;       // matching group bracket
    std::uint32_t lit_begin = 0, lit_len = 0;  // literal text in Layout::literals_
    std::uint32_t src = 0;                     // offset into the source text, for messages
    std::uint32_t src_len = 0;                 // length of the descriptor in the source (no repeat)
};

// Deepest group nesting a layout may have (the outer parentheses not counted).
inline constexpr int MAX_LAYOUT_DEPTH = 16;

class Layout {
public:
    explicit Layout(std::string_view text);

    const std::string& text() const { return text_; }
    const std::vector<LayoutOp>& ops() const { return ops_; }
    std::string_view literal(const LayoutOp& o) const {
        return std::string_view(literals_).substr(o.lit_begin, o.lit_len);
    }
    // Index of the op where scanning restarts when the layout is exhausted
    // and items remain: the GroupBegin of the last top-level group, or 0.
    int reversion_point() const { return reversion_; }
    // Descriptor text of op i ("F10.4"), for error messages.
    std::string descriptor(int i) const;
    // True when the layout has at least one data descriptor (I, F, E, A).
    bool has_data() const { return has_data_; }

private:
    friend class LayoutParser;
    std::string text_;
    std::string literals_;
    std::vector<LayoutOp> ops_;
    int reversion_ = 0;
    bool has_data_ = false;
};

}  // namespace rivnet
