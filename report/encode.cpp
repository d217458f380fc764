// The page's number forms.
#include "report/encode.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cmath>

namespace rivnet::page {

namespace {

constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::uint32_t ordered(float v) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(v);
    return (b & 0x80000000u) ? b ^ 0x7FFFFFFFu : b;
}

float from_ordered(std::uint32_t o) {
    return std::bit_cast<float>((o & 0x80000000u) ? o ^ 0x7FFFFFFFu : o);
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t w = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += B64[(w >> k) & 63];
    }
    if (i + 1 == bytes.size()) {
        const std::uint32_t w = bytes[i] << 16;
        out += B64[(w >> 18) & 63];
        out += B64[(w >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t w = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += B64[(w >> 18) & 63];
        out += B64[(w >> 12) & 63];
        out += B64[(w >> 6) & 63];
        out += '=';
    }
    return out;
}

bool unbase64(const std::string& text, std::vector<std::uint8_t>& bytes) {
    std::array<int, 256> val;
    val.fill(-1);
    for (int k = 0; k < 64; ++k) val[static_cast<unsigned char>(B64[k])] = k;
    if (text.size() % 4 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t w = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
                w <<= 6;
                continue;
            }
            const int v = val[static_cast<unsigned char>(c)];
            if (v < 0 || pad) return false;
            w = (w << 6) | static_cast<std::uint32_t>(v);
        }
        bytes.push_back(static_cast<std::uint8_t>(w >> 16));
        if (pad < 2) bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        if (pad < 1) bytes.push_back(static_cast<std::uint8_t>(w));
    }
    return true;
}

}  // namespace

std::string encode_f32v(std::span<const float> values) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(values.size() * 3);
    std::uint32_t prev = 0, step = 0;
    for (float v : values) {
        const std::uint32_t o = ordered(v);
        const std::int32_t d = static_cast<std::int32_t>(o - prev - step);
        step = o - prev;
        prev = o;
        std::uint32_t z = (static_cast<std::uint32_t>(d) << 1) ^ static_cast<std::uint32_t>(d >> 31);
        while (z >= 0x80) {
            bytes.push_back(static_cast<std::uint8_t>(z | 0x80));
            z >>= 7;
        }
        bytes.push_back(static_cast<std::uint8_t>(z));
    }
    return base64(bytes);
}

bool decode_f32v(const std::string& text, std::vector<float>& values) {
    std::vector<std::uint8_t> bytes;
    if (!unbase64(text, bytes)) return false;
    values.clear();
    std::uint32_t prev = 0, step = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint32_t z = 0;
        int shift = 0;
        for (;;) {
            if (i >= bytes.size() || shift > 28) return false;
            const std::uint8_t b = bytes[i++];
            z |= static_cast<std::uint32_t>(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80)) break;
        }
        const std::uint32_t d = (z >> 1) ^ (0u - (z & 1u));
        step += d;
        prev += step;
        values.push_back(from_ordered(prev));
    }
    return true;
}

std::string json_number(float v) {
    if (!std::isfinite(v)) return "null";
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

std::string json_number(double v) {
    if (!std::isfinite(v)) return "null";
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

std::string html_escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (c >= 0x80) out += "&#" + std::to_string(c) + ";";
                else out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace rivnet::page
