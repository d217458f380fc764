// The calendar of the outputs: the reference date that the deck's day 1,
// 00:00 stands for, and date-times after it.
#pragma once

#include <optional>
#include <string>

namespace rivnet {

struct ReferenceDate {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0;
};

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM" (a real calendar date, hour 0-23,
// minute 0-59); nothing when `text` is not one.
std::optional<ReferenceDate> parse_reference_date(const std::string& text);

// "YYYY-MM-DD HH:MM:SS" for the CF units attribute.
std::string cf_reference(const ReferenceDate& d);

// The ISO 8601 date-time `seconds` after the reference date:
// "YYYY-MM-DDTHH:MM:SS", with the fraction of a second when there is one.
std::string iso_date_time(const ReferenceDate& d, double seconds);

}  // namespace rivnet
