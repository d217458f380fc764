// Reference dates and ISO date-times (proleptic Gregorian calendar).
#include "results/dates.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace rivnet {

// Reads and prints calendar dates by way of std::chrono. The functions share nothing but the
// ReferenceDate value: parsing checks it fully, and the two printers take it as valid without
// checking again. Parsing picks out the numbers first, then tests the characters, then the
// calendar.
std::optional<ReferenceDate> parse_reference_date(const std::string& text) {
    ReferenceDate d;
    char tail = 0;
    int used = 0;
    if (text.size() == 10) {
        if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &d.year, &d.month, &d.day, &used) != 3 || used != 10)
            return std::nullopt;
    } else if (text.size() == 16) {
        if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &d.year, &d.month, &d.day, &tail, &d.hour,
                        &d.minute, &used) != 6 ||
            used != 16 || tail != 'T')
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    for (std::size_t i : {4u, 7u})
        if (text[i] != '-') return std::nullopt;
    // sscanf alone would let signs through, as in "2024-+1-05", so every position outside the
    // separators must be a digit.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && i != 10 && i != 13 && !(text[i] >= '0' && text[i] <= '9')) return std::nullopt;
    if (text.size() == 16 && text[13] != ':') return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(d.year), std::chrono::month(static_cast<unsigned>(d.month)),
                                          std::chrono::day(static_cast<unsigned>(d.day))};
    // ok() refuses 2023-02-29 but takes 2024-02-29. Hour and minute cannot be negative after the
    // digit scan, so just their upper limits are tested.
    if (!ymd.ok() || d.hour > 23 || d.minute > 59) return std::nullopt;
    return d;
}

std::string cf_reference(const ReferenceDate& d) {
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:00", d.year, d.month, d.day, d.hour, d.minute);
    return b;
}

std::string iso_date_time(const ReferenceDate& d, double seconds) {
    using namespace std::chrono;
    const sys_days day0 = year_month_day{year(d.year), month(static_cast<unsigned>(d.month)),
                                         std::chrono::day(static_cast<unsigned>(d.day))};
    // floor keeps the fraction from going negative before the reference: -0.5 splits into -1 and
    // 0.5.
    const double whole = std::floor(seconds);
    const double frac = seconds - whole;
    const long long total = static_cast<long long>(whole) + d.hour * 3600LL + d.minute * 60LL;
    long long days = total / 86400, rest = total % 86400;
    // Integer division truncates towards zero, so an instant before day0 leaves a negative rest. A
    // total of -1 becomes day -1 with rest 86399, printed as 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const year_month_day ymd{day0 + std::chrono::days(days)};
    char b[64];
    int n = std::snprintf(b, sizeof b, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), rest / 3600,
                          rest / 60 % 60, rest % 60);
    if (frac > 0 && n > 0) {
        char f[32];
        std::snprintf(f, sizeof f, "%.6f", frac);   // "0.xxxxxx"
        std::string t(f + 1);
        while (!t.empty() && t.back() == '0') t.pop_back();
        // A fraction of 0.25 gives ".25", while 0.0000001 prints as zeros, trims to a bare point
        // and is left off.
        if (t.size() > 1) return std::string(b) + t;
    }
    return b;
}

}  // namespace rivnet
