// Refusing the input.
#include "run/refusal.h"

#include <cstdio>
#include <span>


namespace rivnet {

std::string input_place(const Run& r, int unit, int line) {
    const std::string file = r.io.file_name(unit);
    if (file.empty()) return {};
    return line > 0 ? file + ", line " + std::to_string(line) + ": " : file + ": ";
}

void refuse(Run& r, int unit, int line, const Layout& layout, std::initializer_list<int> values,
            const std::string& prefix) {
    stop_with_line_of(r, Exit::InputError, input_place(r, unit, line) + prefix, layout, [&](Writer& w) {
        for (int v : values) w << v;
    });
}

void warn(Run& r, const std::string& given) {
    // A model's warning names the place in the model and its IDs.
    const std::string text = r.warning_words ? r.warning_words(given) : given;
    r.warnings.push_back(text);
    if (r.opt.warnings) {
        std::fprintf(r.opt.warnings, "%s\n", text.c_str());
        std::fflush(r.opt.warnings);
    }
}

void read_text_card(Run& r, const Layout& layout, int width) {
    char text[80];
    Reader rd = r.io.read(U_DECK, layout);
    for (int k = 0; k + width <= 80; k += width) rd >> std::span<char>(text + k, static_cast<std::size_t>(width));
    rd.done();
}

}  // namespace rivnet
