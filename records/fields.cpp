// Field conversion for the layout interpreter.
#include "records/fields.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace rivnet::fields {

namespace {

void stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// Right-justifies the n characters at s in the w columns at out.
void right(char* out, int w, const char* s, int n) {
    std::memset(out, ' ', static_cast<std::size_t>(w - n));
    std::memcpy(out + (w - n), s, static_cast<std::size_t>(n));
}

// Infinity and not-a-number are written as words.
void put_special(char* out, int w, float v) {
    const char* s = std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
    int n = static_cast<int>(std::strlen(s));
    if (n > w) stars(out, w);
    else right(out, w, s, n);
}

}  // namespace

void put_int(char* out, int w, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    int n = static_cast<int>(r.ptr - buf);
    if (n > w) stars(out, w);
    else right(out, w, buf, n);
}

void put_fixed(char* out, int w, int d, float v) {
    if (!std::isfinite(v)) return put_special(out, w, v);
    // Digits: [-]int[.frac], exactly d decimals.
    char buf[320];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
    if (r.ec != std::errc()) return stars(out, w);
    const char* p = buf;
    const char* end = r.ptr;
    bool neg = (*p == '-');
    if (neg) ++p;
    if (v == 0) neg = false;  // a zero of either sign has no minus
    const char* dot = d > 0 ? static_cast<const char*>(std::memchr(p, '.', static_cast<std::size_t>(end - p))) : end;
    int int_len = static_cast<int>(dot - p);
    bool zero_int = (int_len == 1 && *p == '0');
    // Field: [-][int].frac ; a zero integer part is dropped when there is no room.
    int body = int_len + 1 + d;
    int need = (neg ? 1 : 0) + body;
    if (zero_int && need > w) {
        ++p;
        --int_len;
        --body;
        --need;
    }
    if (need > w) return stars(out, w);
    char* o = out;
    std::memset(o, ' ', static_cast<std::size_t>(w - need));
    o += w - need;
    if (neg) *o++ = '-';
    std::memcpy(o, p, static_cast<std::size_t>(int_len));
    o += int_len;
    *o++ = '.';
    if (d > 0) std::memcpy(o, dot + 1, static_cast<std::size_t>(d));
}

void put_expo(char* out, int w, int d, float v) {
    if (!std::isfinite(v)) return put_special(out, w, v);
    // Digits: d significant digits and the exponent of 0.ddd form.
    char digits[320];
    int exp10 = 0;
    bool neg = false;
    if (v == 0) {
        std::memset(digits, '0', static_cast<std::size_t>(d));
    } else {
        char buf[340];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, d - 1);
        if (r.ec != std::errc()) return stars(out, w);
        const char* p = buf;
        neg = (*p == '-');
        if (neg) ++p;
        digits[0] = *p++;
        if (d > 1) {
            ++p;  // '.'
            std::memcpy(digits + 1, p, static_cast<std::size_t>(d - 1));
            p += d - 1;
        }
        ++p;  // 'e'
        int e = 0;
        bool eneg = (*p == '-');
        ++p;
        std::from_chars(p, r.ptr, e);
        exp10 = (eneg ? -e : e) + 1;
    }
    int aexp = exp10 < 0 ? -exp10 : exp10;
    if (aexp > 99) return stars(out, w);
    // Field: [-][0].ddddE+xx
    int need = (neg ? 1 : 0) + 1 + d + 4;
    bool zero = (need + 1 <= w);
    if (zero) ++need;
    if (need > w) return stars(out, w);
    char* o = out;
    std::memset(o, ' ', static_cast<std::size_t>(w - need));
    o += w - need;
    if (neg) *o++ = '-';
    if (zero) *o++ = '0';
    *o++ = '.';
    std::memcpy(o, digits, static_cast<std::size_t>(d));
    o += d;
    *o++ = 'E';
    *o++ = exp10 < 0 ? '-' : '+';
    *o++ = static_cast<char>('0' + aexp / 10);
    *o++ = static_cast<char>('0' + aexp % 10);
}

void put_alpha(char* out, int w, std::string_view item) {
    int n = static_cast<int>(item.size());
    if (w > n) right(out, w, item.data(), n);
    else std::memcpy(out, item.data(), static_cast<std::size_t>(w));
}

Parse get_int(std::string_view field, int& v) {
    bool neg = false, sign = false, any = false;
    long long acc = 0;
    for (char c : field) {
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && !sign && !any) {
            sign = true;
            neg = (c == '-');
            continue;
        }
        if (c < '0' || c > '9') return Parse::NotNumber;
        any = true;
        acc = acc * 10 + (c - '0');
        if (acc > 2147483648LL) return Parse::NotNumber;
    }
    if (!any) {
        if (sign) return Parse::NotNumber;
        v = 0;
        return Parse::Ok;
    }
    if (neg) acc = -acc;
    if (acc > 2147483647LL) return Parse::NotNumber;
    v = static_cast<int>(acc);
    return Parse::Ok;
}

Parse get_real(std::string_view field, int d, float& v) {
    // The decimal string handed to from_chars: [-]digits e exponent.
    char buf[400];
    int n = 0;
    std::size_t i = 0, len = field.size();
    auto next = [&]() -> char {  // next non-blank character, or 0
        while (i < len && field[i] == ' ') ++i;
        return i < len ? field[i] : 0;
    };
    char c = next();
    if (c == 0) {
        v = 0;
        return Parse::Ok;
    }
    bool neg = false;
    if (c == '+' || c == '-') {
        neg = (c == '-');
        ++i;
        c = next();
    }
    if (neg) buf[n++] = '-';
    int mant_digits = 0, frac_digits = 0, kept = 0;
    bool point = false;
    for (;; ++i, c = next()) {
        if (c >= '0' && c <= '9') {
            ++mant_digits;
            if (point) ++frac_digits;
            if (kept == 0 && c == '0') continue;  // leading zeros carry nothing
            if (n >= 300) return Parse::NotNumber;
            buf[n++] = c;
            ++kept;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (mant_digits == 0) return Parse::NotNumber;
    long exp = 0;
    if (c != 0) {
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            ++i;
            c = next();
        } else if (c != '+' && c != '-') {
            return Parse::NotNumber;
        }
        bool eneg = false;
        if (c == '+' || c == '-') {
            eneg = (c == '-');
            ++i;
            c = next();
        }
        int edigits = 0;
        while (c >= '0' && c <= '9') {
            if (exp < 100000) exp = exp * 10 + (c - '0');
            ++edigits;
            ++i;
            c = next();
        }
        if (edigits == 0 || c != 0) return Parse::NotNumber;
        if (eneg) exp = -exp;
    }
    exp -= point ? frac_digits : d;
    if (kept == 0) {
        v = neg ? -0.0f : 0.0f;
        return Parse::Ok;
    }
    buf[n++] = 'e';
    auto r = std::to_chars(buf + n, buf + sizeof buf, exp);
    float x = 0;
    auto fr = std::from_chars(buf, r.ptr, x, std::chars_format::scientific);
    if (fr.ec == std::errc::result_out_of_range) {
        // Below the smallest subnormal: zero. Beyond the largest real: refused.
        if (kept + exp <= 0) {
            v = neg ? -0.0f : 0.0f;
            return Parse::Ok;
        }
        return Parse::OutOfRange;
    }
    if (fr.ec != std::errc() || fr.ptr != r.ptr) return Parse::NotNumber;
    v = x;
    return Parse::Ok;
}

void get_alpha(std::string_view field, int w, std::span<char> item) {
    int L = static_cast<int>(item.size());
    int have = static_cast<int>(field.size());  // columns present (<= w)
    if (w >= L) {
        // the rightmost L of the w columns
        int from = w - L;
        for (int k = 0; k < L; ++k) {
            int col = from + k;
            item[k] = col < have ? field[col] : ' ';
        }
    } else {
        for (int k = 0; k < L; ++k) item[k] = (k < w && k < have) ? field[k] : ' ';
    }
}

}  // namespace rivnet::fields
