// How the report page carries numbers: exactly, and compactly.
//
// A series of 32-bit reals is written as text in the "f32v" form: each
// real's bit pattern is mapped to an integer that orders as the reals do
// (the magnitude bits of a negative real are flipped); the differences of
// consecutive integers (modulo 2^32, the first from 0) are taken, and of
// those the differences again (the first from 0); each second difference is
// zigzag-coded and written as a little-endian base-128 varint, and the bytes
// are base64-coded. A smooth series takes about two bytes a value, and
// decoding gives back every bit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/json.h"

namespace rivnet::page {

std::string encode_f32v(std::span<const float> values);
// The inverse; false when `text` is not a well-formed series.
bool decode_f32v(const std::string& text, std::vector<float>& values);

// `text` as a JSON string literal, safe inside an HTML <script> element.
using rivnet::json_string;   // engine/json.h
// The shortest decimal that reads back as `v` ("null" when not finite).
std::string json_number(float v);
std::string json_number(double v);
// `text` with &, <, > and " escaped for HTML.
std::string html_escape(const std::string& text);

}  // namespace rivnet::page
