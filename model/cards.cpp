// Fields of the model's card images.
#include "model/cards.h"

#include <charconv>
#include <cstdio>

namespace rivnet::model_cards {

bool ifld(int w, long long v, std::string& out) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) > w) return false;
    out = std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
    return true;
}

namespace {

// "0.5" -> ".5", "-0.5" -> "-.5": the leading zero is optional.
std::string squeeze(std::string s) {
    if (s.starts_with("0.")) return s.substr(1);
    if (s.starts_with("-0.")) return "-" + s.substr(2);
    return s;
}

}  // namespace

bool ffld(int w, double v, std::string& out) {
    if (v == 0) v = 0;   // no "-0."
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".";
    if (static_cast<int>(s.size()) > w) s = squeeze(s);
    if (static_cast<int>(s.size()) > w) {
        // Fewer decimals: the most that fit.
        bool fit = false;
        for (int d = w; d >= 0; --d) {
            std::snprintf(buf, sizeof buf, "%.*f", d, v);
            s = buf;
            if (d == 0) s += ".";
            if (static_cast<int>(s.size()) > w) s = squeeze(s);
            if (static_cast<int>(s.size()) <= w) {
                fit = true;
                break;
            }
        }
        if (!fit) return false;
    }
    out = std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
    return true;
}

}  // namespace rivnet::model_cards
