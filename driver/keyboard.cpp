// Reading the dialogue's typed lines (see keyboard.h).
#include "driver/keyboard.h"

namespace rivnet {

TypedLine read_typed_line(std::FILE* in, std::size_t checked) {
    TypedLine t;
    if (!in) return t;
    bool any = false;
    for (;;) {
        const int c = std::getc(in);
        if (c == EOF) break;
        any = true;
        if (c == '\n') break;
        if (t.text.size() < checked && (c < 0x20 || c == 0x7f) && c != '\r') {
            t.kind = TypedLine::Refused;
            t.why = "character " + std::to_string(t.text.size() + 1) + " of the typed name is the control byte " +
                    std::to_string(c) + (c == 0 ? " (NUL)" : "");
            return t;
        }
        if (t.text.size() >= TYPED_LINE_LIMIT) {
            t.kind = TypedLine::Refused;
            t.why = "the typed line is longer than " + std::to_string(TYPED_LINE_LIMIT) + " characters";
            return t;
        }
        t.text.push_back(static_cast<char>(c));
    }
    if (!any) return t;
    if (!t.text.empty() && t.text.back() == '\r') t.text.pop_back();
    // A carriage return inside the name is a control byte too.
    if (t.text.substr(0, checked).find('\r') != std::string::npos) {
        t.kind = TypedLine::Refused;
        t.why = "character " + std::to_string(t.text.find('\r') + 1) + " of the typed name is the control byte 13";
        return t;
    }
    t.kind = TypedLine::Line;
    return t;
}

}  // namespace rivnet
