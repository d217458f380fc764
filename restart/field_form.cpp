// Another form for a real field of the restart deck.
#include "restart/field_form.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "records/fields.h"

namespace rivnet {

namespace {

std::string right_justified(const std::string& s, int w) {
    return static_cast<int>(s.size()) >= w ? s : std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// v with `p` significant digits as mantissa and exponent, "1.234568E9":
// no plus sign and no leading zeros in the exponent, trailing zeros of the
// mantissa dropped down to one decimal.
std::string exponent_text(float v, int p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, static_cast<double>(v));
    std::string s = buf;
    const std::size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    const int ex = std::stoi(s.substr(e + 1));
    if (mant.find('.') == std::string::npos) mant += ".0";
    while (mant.size() > 2 && mant.back() == '0' && mant[mant.size() - 2] != '.') mant.pop_back();
    return mant + "E" + std::to_string(ex);
}

}  // namespace

float read_back(const std::string& text) {
    float v = 0;
    if (fields::get_real(text, 0, v) != fields::Parse::Ok) return std::nanf("");
    return v;
}

FieldForm other_field_form(float v, int w, int d) {
    std::vector<std::string> forms;
    char buf[64];
    for (int k = d - 1; k >= 0; --k)
        if (fields::fits_fixed(v, w, k)) {
            fields::put_fixed(buf, w, k, v);
            forms.emplace_back(buf, static_cast<std::size_t>(w));
            break;   // the most decimals that fit
        }
    const double whole = std::nearbyint(static_cast<double>(v));
    if (std::fabs(whole) < 1e30) {
        std::snprintf(buf, sizeof buf, "%.0f", whole);
        if (static_cast<int>(std::string(buf).size()) <= w) forms.push_back(right_justified(buf, w));
    }
    for (int p = 9; p >= 1; --p) {
        const std::string s = exponent_text(v, p);
        if (static_cast<int>(s.size()) <= w) {
            forms.push_back(right_justified(s, w));
            break;   // the most significant digits that fit
        }
    }
    FieldForm best;
    double err = INFINITY;
    for (const std::string& f : forms) {
        const double e = std::fabs(static_cast<double>(read_back(f)) - static_cast<double>(v));
        if (e < err) {
            err = e;
            best.text = f;
        }
    }
    if (best.text.empty()) best.text = std::string(static_cast<std::size_t>(w), '*');   // not reached for finite v
    best.exact = read_back(best.text) == v;
    return best;
}

}  // namespace rivnet
