// The deck's card table: the layout a card's fields make, the compiled
// layouts, and the reading of one entry's fields.
#include "records/cards.h"

#include <vector>

#include "records/layout.h"
#include "records/units.h"

namespace rivnet::cards {

namespace {

// "(I5,6F10.0,2I5)": the fields in order, a gap as nX, equal neighbours
// counted.
std::string made_layout(const Card& c) {
    std::string out = "(";
    std::string last;
    int run = 0;
    auto flush = [&] {
        if (run == 0) return;
        if (out.size() > 1) out += ",";
        out += (run > 1 ? std::to_string(run) : std::string()) + last;
        run = 0;
    };
    int next = 1;
    for (const Field& f : fields(c.key)) {
        if (f.first > next) {
            flush();
            out += (out.size() > 1 ? "," : "") + std::to_string(f.first - next) + "X";
        }
        const std::string d = std::string(1, f.kind) + std::to_string(f.width) +
                              (f.kind == 'F' ? "." + std::to_string(f.decimals) : std::string());
        if (d != last) flush();
        last = d;
        run += f.count;
        next = f.first + f.width * f.count;
    }
    flush();
    return out + ")";
}

struct Compiled {
    std::vector<std::string> texts;
    std::vector<Layout> layouts;
    Compiled() {
        for (const Card& c : CARDS) texts.push_back(c.layout == "-" ? made_layout(c) : std::string(c.layout));
        for (const std::string& t : texts) layouts.emplace_back(t);
    }
};

const Compiled& compiled() {
    static const Compiled all;
    return all;
}

std::size_t index_of(const Card& c) { return static_cast<std::size_t>(&c - CARDS); }

}  // namespace

const std::string& layout_text(const Card& c) { return compiled().texts[index_of(c)]; }

const Layout& layout(const Card& c) { return compiled().layouts[index_of(c)]; }

void read_entry(Reader& rd, const Card& c, Values& v) {
    int s = 0;
    for (const Field& f : fields(c.key))
        for (int k = 0; k < f.count; ++k, ++s) {
            if (f.kind == 'I') rd >> v.i[s];
            else rd >> v.f[s];
        }
}

std::string label(const Field& f, int k) {
    std::string_view l = f.label;
    for (int j = 0; j < k; ++j) {
        const std::size_t bar = l.find('|');
        if (bar == std::string_view::npos) break;
        l.remove_prefix(bar + 1);
    }
    std::string out(l.substr(0, l.find('|')));
    const std::size_t at = out.find("{k}");
    if (at != std::string::npos) out.replace(at, 3, std::to_string(k + 1));
    return out;
}

}  // namespace rivnet::cards
