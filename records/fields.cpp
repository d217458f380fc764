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

namespace {

// Powers of ten, exact in double up to 1e22.
constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t POW10_INT[] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL,
    10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL, 100000000000000ULL,
    1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL, 1000000000000000000ULL};

// Writes n in decimal with at least `min_len` digits (leading zeros); returns the length.
int decimal(char* out, std::uint64_t n, int min_len) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    int len = static_cast<int>(r.ptr - buf);
    int pad = min_len > len ? min_len - len : 0;
    std::memset(out, '0', static_cast<std::size_t>(pad));
    std::memcpy(out + pad, buf, static_cast<std::size_t>(len));
    return pad + len;
}

// The digits of |v| rounded to d decimals, in `digits` (at least d + 1 of
// them, the last d being the fraction); returns their count, 0 on failure.
// A float times 10^d (d <= 9) is exact in double (24 + 21 bits), so the
// rounding to an integer is the exact round-half-even of the binary value.
int fixed_digits(char* digits, int cap, int d, float v) {
    double a = std::fabs(static_cast<double>(v));
    if (d <= 9 && a < 1e9) {
        double r = std::nearbyint(a * POW10[d]);
        return decimal(digits, static_cast<std::uint64_t>(r), d + 1);
    }
    char buf[340];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, d);
    if (r.ec != std::errc()) return 0;
    int n = 0;
    for (const char* p = buf; p < r.ptr && n < cap; ++p)
        if (*p != '.') digits[n++] = *p;
    return n;
}

// The d significant digits of |v| (v != 0) and the exponent e of 0.ddd x 10^e,
// rounded half-even from the exact binary value. For e <= d the scaling
// |v| x 10^(d-e) is exact in double (24 + 28 bits for d - e <= 12); for
// e > d the division by 10^(e-d) is done in integers with its remainder.
void expo_digits(char* digits, int d, float v, int& exp10) {
    double a = std::fabs(static_cast<double>(v));
    if (d <= 9) {
        int b = 0;
        std::frexp(a, &b);                  // 2^(b-1) <= a < 2^b
        int e = ((b - 1) * 1233 >> 12) + 1;  // e or e - 1, where 10^(e-1) <= a < 10^e
        for (int tries = 0; tries < 3; ++tries) {
            int k = d - e;
            if (k >= 0) {
                if (k > 12) break;
                double p = a * POW10[k];
                if (p < POW10[d - 1]) {
                    --e;
                    continue;
                }
                if (p >= POW10[d]) {
                    ++e;
                    continue;
                }
                double r = std::nearbyint(p);
                if (r >= POW10[d]) {  // 0.9999.. rounds up to 0.1000 x 10^(e+1)
                    r = POW10[d - 1];
                    ++e;
                }
                decimal(digits, static_cast<std::uint64_t>(r), d);
                exp10 = e;
                return;
            }
            const int j = -k;
            if (e > 22 || j > 18) break;
            if (a < POW10[e - 1]) {
                --e;
                continue;
            }
            if (a >= POW10[e]) {
                ++e;
                continue;
            }
            // a = m x 2^q with integers m < 2^24 and q; the digits are round(a / 10^j)
            int q = 0;
            double f = std::frexp(a, &q);
            std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(f, 24));
            q -= 24;
            std::uint64_t den = POW10_INT[j], num = m;
            if (q >= 0) {
                if (q > 39) break;
                num = m << q;
            } else {
                if (-q > 40 || den > (std::uint64_t{1} << (62 + q))) break;
                den <<= -q;
            }
            std::uint64_t quo = num / den, rem = num % den;
            if (2 * rem > den || (2 * rem == den && (quo & 1))) ++quo;
            if (quo >= POW10_INT[d]) {
                quo = POW10_INT[d - 1];
                ++e;
            }
            decimal(digits, quo, d);
            exp10 = e;
            return;
        }
    }
    char buf[340];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, d - 1);
    const char* p = buf;
    digits[0] = *p++;
    if (d > 1) {
        ++p;  // '.'
        std::memcpy(digits + 1, p, static_cast<std::size_t>(d - 1));
        p += d - 1;
    }
    ++p;  // 'e'
    bool eneg = (*p == '-');
    ++p;
    int e = 0;
    std::from_chars(p, r.ptr, e);
    exp10 = (eneg ? -e : e) + 1;
}

}  // namespace

void put_fixed(char* out, int w, int d, float v) {
    if (!std::isfinite(v)) return put_special(out, w, v);
    char digits[340];
    int n = fixed_digits(digits, sizeof digits, d, v);
    if (n == 0) return stars(out, w);
    // a zero of either sign has no minus; a negative value rounded to zero keeps it
    bool neg = std::signbit(v) && v != 0;
    const char* p = digits;
    int int_len = n - d;
    // Field: [-][int].frac ; a zero integer part is dropped when there is no room.
    int need = (neg ? 1 : 0) + int_len + 1 + d;
    if (int_len == 1 && *p == '0' && need > w) {
        ++p;
        --int_len;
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
    std::memcpy(o, p + int_len, static_cast<std::size_t>(d));
}

void put_expo(char* out, int w, int d, float v) {
    if (!std::isfinite(v)) return put_special(out, w, v);
    char digits[340];
    int exp10 = 0;
    bool neg = false;
    if (v == 0) {
        std::memset(digits, '0', static_cast<std::size_t>(d));
    } else {
        expo_digits(digits, d, v, exp10);
        neg = v < 0;
    }
    int aexp = exp10 < 0 ? -exp10 : exp10;
    if (aexp > 99) return stars(out, w);
    // Field: [-][0].ddddE+xx ; the zero only when there is room.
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

bool fits_fixed(float v, int w, int d) {
    if (!std::isfinite(v) || w > 64) return false;
    char buf[64];
    put_fixed(buf, w, d, v);
    return buf[0] != '*';
}

std::string escaped(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') out += "\\\\";
        else if (c >= 32 && c < 127) out += ch;
        else if (c == 0) out += "\\0";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace rivnet::fields
