// Times as the cards give them, and their conversion to the model's units.
//
// A card time is a day, an hour and a minute, day 1 00:00 being time 0.
// During input the run-control times are kept in hours; from the set-up on
// every time is in seconds. Each conversion is one stored real.
#pragma once

#include "records/numeric.h"

namespace rivnet {

// Hours from day 1 00:00 of a card time.
inline real card_hours(real day, real hour, real minute) {
    return store(((wide(day) - 1) * 24 + hour) + wide(minute) / 60);
}

// Seconds from day 1 00:00 of a card time.
inline real card_seconds(real day, real hour, real minute) {
    return store(((wide(day) - 1) * 86400 + wide(hour) * 3600) + wide(minute) * 60);
}

// A time or a span in hours, in seconds.
inline real hours_to_seconds(real hours) { return store(wide(hours) * 3600); }

}  // namespace rivnet
