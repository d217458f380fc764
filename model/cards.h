// Fields of the card images that the model's deck part is written as.
//
// A real is written with the shortest decimal that reads back as the same
// double (so that a value taken from a deck goes back into it as the same
// text), with a point, in its columns; when that does not fit, with as many
// decimals as fit. An integer part that does not fit is refused.
#pragma once

#include <string>

namespace rivnet::model_cards {

// Right-justified integer of w columns; "" and false when it does not fit.
bool ifld(int w, long long v, std::string& out);
// Right-justified real of w columns; false when its integer part does not fit.
bool ffld(int w, double v, std::string& out);

}  // namespace rivnet::model_cards
