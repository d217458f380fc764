// Field conversion: one value to or from the w columns of a field.
//
// Output: the digits come first (std::to_chars, correctly rounded from the
// exact binary value, ties to even), the field layout second (width, the
// optional zero before the point, the asterisk fill of a value that does
// not fit). Every put_ function fills exactly w characters at `out`.
//
// Input: blanks are ignored anywhere in a numeric field and an all-blank
// field is zero; the get_ functions return Parse::Ok or the reason the
// field is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rivnet::fields {

void put_int(char* out, int w, long long v);
void put_fixed(char* out, int w, int d, float v);
void put_expo(char* out, int w, int d, float v);
// True when Fw.d shows v (not asterisks, not Inf or NaN); w at most 64.
bool fits_fixed(float v, int w, int d);
// Aw from an item of length L: w > L gives w-L blanks then the item,
// otherwise the leftmost w characters.
void put_alpha(char* out, int w, std::string_view item);

enum class Parse { Ok, NotNumber, OutOfRange };

// Iw: optional sign and digits; refuses a value outside the 32-bit range.
Parse get_int(std::string_view field, int& v);
// Fw.d and Ew.d: sign, digits, optional point, optional exponent (E, e, D
// or d and a signed integer, or a sign and an integer). Without a point the
// rightmost d mantissa digits are the fraction.
Parse get_real(std::string_view field, int d, float& v);
// Aw into a character item of length L: w >= L takes the rightmost L of
// the w columns, w < L the w columns followed by blanks. `field` holds the
// columns present in the record; the rest of the w columns are blanks.
void get_alpha(std::string_view field, int w, std::span<char> item);

// The bytes of a field as a message may quote them: printable ASCII as it
// stands, a backslash doubled, NUL as \0, tab, CR and LF as \t, \r, \n,
// every other control byte and every byte above 126 as \xHH.
std::string escaped(std::string_view bytes);

}  // namespace rivnet::fields
