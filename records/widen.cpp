// Layouts whose integer fields grow for numbers wider than the field.
#include "records/widen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace rivnet {

int int_columns(long long v) {
    int n = v < 0 ? 2 : 1;
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    while (u >= 10) {
        u /= 10;
        ++n;
    }
    return n;
}

const Layout& layout_of(const std::string& text) {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<Layout>> made;
    std::lock_guard<std::mutex> lock(m);
    auto& slot = made[text];
    if (!slot) slot = std::make_unique<Layout>(text);
    return *slot;
}

int fixed_columns(float v, int d) {
    if (!std::isfinite(v)) return 0;
    char b[64];
    const int n = std::snprintf(b, sizeof b, "%.*f", d, static_cast<double>(v));
    return n > 0 ? n : 0;
}

WideningLayout::WideningLayout(std::string_view text) : base_(text) {
    const auto& ops = base_.ops();
    for (int i = 0; i < static_cast<int>(ops.size()); ++i)
        if (ops[i].op == Op::Int && ops[i].repeat == 1) fields_.push_back(i);
}

const Layout& WideningLayout::fitting(std::initializer_list<long long> values) const {
    const auto& ops = base_.ops();
    std::vector<int> widths(fields_.size(), 0);   // 0: as it stands
    bool any = false;
    std::size_t k = 0;
    for (long long v : values) {
        if (k >= fields_.size()) throw std::logic_error("more values than integer fields in " + base_.text());
        const int need = int_columns(v);
        if (need > ops[fields_[k]].w) {
            widths[k] = need;
            any = true;
        }
        ++k;
    }
    if (!any) return base_;

    std::lock_guard<std::mutex> lock(m_);
    auto found = widened_.find(widths);
    if (found != widened_.end()) return *found->second;

    // Replacements of source spans, applied from the end of the text.
    struct Edit {
        std::uint32_t at, len;
        std::string with;
    };
    std::vector<Edit> edits;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        if (widths[f] == 0) continue;
        const int i = fields_[f];
        const LayoutOp& o = ops[i];
        edits.push_back({o.src, o.src_len, "I" + std::to_string(widths[f])});
        if (i > 0 && ops[i - 1].op == Op::Skip) {
            const LayoutOp& x = ops[i - 1];
            const int keep = std::max(1, x.w - (widths[f] - o.w));
            edits.push_back({x.src, x.src_len, std::to_string(keep) + "X"});
        }
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    std::string text = base_.text();
    for (const Edit& e : edits) text.replace(e.at, e.len, e.with);
    auto made = std::make_unique<Layout>(text);
    const Layout& out = *made;
    widened_.emplace(std::move(widths), std::move(made));
    return out;
}

}  // namespace rivnet
