// The fields of the layout interpreter: integer, fixed, exponent and
// character fields written out and read in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "records/fields.h"
#include "tests/harness.h"

namespace rivnet {
namespace {


// ---------------------------------------------------------------------------
// Helpers

std::string put(char kind, int w, int d, float v) {
    std::string s(static_cast<std::size_t>(w), '?');
    if (kind == 'F') fields::put_fixed(s.data(), w, d, v);
    else fields::put_expo(s.data(), w, d, v);
    return s;
}

std::string put_i(int w, long long v) {
    std::string s(static_cast<std::size_t>(w), '?');
    fields::put_int(s.data(), w, v);
    return s;
}

// ---------------------------------------------------------------------------
// Output fields

TEST(RecordsFieldsOut, Integer) {
    struct Case { int w; long long v; const char* want; };
    const Case cases[] = {
        {5, 42, "   42"}, {5, -42, "  -42"}, {5, 0, "    0"}, {1, 7, "7"},
        {3, 999, "999"}, {3, 1234, "***"}, {3, -99, "-99"}, {3, -100, "***"},
        {11, -2147483647LL - 1, "-2147483648"}, {10, -2147483647LL - 1, "**********"},
    };
    for (const Case& c : cases) EXPECT_EQ(put_i(c.w, c.v), c.want) << "I" << c.w << " of " << c.v;
}

TEST(RecordsFieldsOut, FixedAndExponent) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { char k; int w, d; float v; const char* want; };
    const Case cases[] = {
        // the point is always written
        {'F', 6, 0, 100.0f, "  100."}, {'F', 5, 1, 3.14159f, "  3.1"}, {'F', 7, 3, -1.5f, " -1.500"},
        {'F', 10, 4, 12.34567f, "   12.3457"},
        // the zero before the point only when there is room
        {'F', 5, 2, 0.5f, " 0.50"}, {'F', 4, 2, 0.5f, "0.50"}, {'F', 3, 2, 0.5f, ".50"}, {'F', 2, 2, 0.5f, "**"},
        {'F', 4, 0, 0.4f, "  0."}, {'F', 1, 0, 0.4f, "."}, {'F', 6, 2, -0.5f, " -0.50"}, {'F', 4, 2, -0.5f, "-.50"},
        // ties and the exact binary value
        {'F', 4, 0, 2.5f, "  2."}, {'F', 4, 0, 3.5f, "  4."}, {'F', 4, 0, 0.5f, "  0."}, {'F', 4, 0, 1.5f, "  2."},
        {'F', 10, 2, 0.125f, "      0.12"}, {'F', 10, 2, 0.375f, "      0.38"}, {'F', 5, 1, 0.35f, "  0.3"},
        {'F', 5, 1, 0.25f, "  0.2"}, {'F', 8, 2, 99.995f, "  100.00"}, {'F', 6, 1, 0.05f, "   0.1"},
        // signed zero
        {'F', 6, 3, -0.0f, " 0.000"}, {'F', 6, 3, -0.0001f, "-0.000"}, {'F', 5, 3, -0.0001f, "-.000"},
        {'F', 4, 3, -0.0001f, "****"}, {'F', 8, 2, -0.004f, "   -0.00"}, {'F', 5, 0, -0.4f, "  -0."},
        // too wide
        {'F', 5, 2, 123.456f, "*****"}, {'F', 6, 2, 123.456f, "123.46"}, {'F', 10, 4, 1e30f, "**********"},
        {'F', 8, 0, -999999.0f, "-999999."}, {'F', 7, 0, -999999.0f, "*******"},
        // words
        {'F', 6, 2, inf, "   Inf"}, {'F', 6, 2, -inf, "  -Inf"}, {'F', 6, 2, nan, "   NaN"}, {'F', 2, 0, inf, "**"},
        {'E', 10, 4, -inf, "      -Inf"},
        // exponent form
        {'E', 13, 3, 102.345f, "    0.102E+03"}, {'E', 9, 3, 0.0f, "0.000E+00"}, {'E', 10, 3, 0.0f, " 0.000E+00"},
        {'E', 13, 3, -0.0f, "    0.000E+00"}, {'E', 11, 4, -1.234f, "-0.1234E+01"}, {'E', 10, 4, -1.234f, "-.1234E+01"},
        {'E', 9, 4, -1.234f, "*********"}, {'E', 10, 4, 9.99996f, "0.1000E+02"}, {'E', 10, 4, 1e-5f, "0.1000E-04"},
        {'E', 10, 2, 1.0f, "  0.10E+01"}, {'E', 10, 4, 3.4e38f, "0.3400E+39"}, {'E', 8, 1, 0.25f, " 0.2E+00"},
        {'E', 8, 1, 0.35f, " 0.3E+00"}, {'E', 10, 4, 1e-40f, "0.1000E-39"}, {'E', 13, 3, -5.5e-7f, "   -0.550E-06"},
        {'E', 13, 3, 0.5f, "    0.500E+00"}, {'E', 13, 3, 123456.0f, "    0.123E+06"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(put(c.k, c.w, c.d, c.v), c.want) << c.k << c.w << "." << c.d << " of " << c.v;
}

// The digits of F and E fields against the C library's exact decimal
// conversion, over bit patterns from every binade, the usual magnitudes of
// the model and exact halves (ties).
TEST(RecordsFieldsOut, DigitsAgreeWithExactDecimalConversion) {
    std::vector<float> values;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int k = 0; k < 20000; ++k) {
        std::uint32_t bits = next();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f)) values.push_back(f);
    }
    for (int k = 0; k < 20000; ++k) {
        float mag = std::pow(10.0f, static_cast<float>(next() % 150) / 10.0f - 7.0f);
        values.push_back(mag * (static_cast<float>(next() % 100000) / 50000.0f - 1.0f));
    }
    for (int k = 0; k < 2000; ++k) {
        values.push_back(static_cast<float>(k) + 0.5f);
        values.push_back(static_cast<float>(k) / 1024.0f);
        values.push_back(static_cast<float>(k) * 0.005f);
        values.push_back(static_cast<float>(k * 25));
        values.push_back(static_cast<float>(k * 25) * 4096.0f);
    }
    auto trim = [](std::string s) { return s.substr(s.find_first_not_of(' ')); };
    char buf[128];
    for (float v : values) {
        if (v == 0) continue;
        for (int d : {0, 1, 2, 3, 4, 5, 6, 9, 11}) {
            std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v));
            std::string want = std::string(buf) + (d == 0 ? "." : "");
            ASSERT_EQ(trim(put('F', 60, d, v)), want) << "F60." << d << " of " << v;
        }
        for (int d : {1, 2, 3, 4, 5, 7, 9, 10}) {
            std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(static_cast<double>(v)));
            std::string sci = buf;  // D.DDDe+XX
            std::size_t epos = sci.find('e');
            std::string digits = sci.substr(0, 1) + (d > 1 ? sci.substr(2, epos - 2) : "");
            int e = std::stoi(sci.substr(epos + 1)) + 1;
            std::snprintf(buf, sizeof buf, "%s0.%sE%c%02d", v < 0 ? "-" : "", digits.c_str(), e < 0 ? '-' : '+',
                          e < 0 ? -e : e);
            ASSERT_EQ(trim(put('E', 40, d, v)), buf) << "E40." << d << " of " << v;
        }
    }
}

TEST(RecordsFieldsOut, Alpha) {
    struct Case { int w; const char* item; const char* want; };
    const Case cases[] = {{5, "AB", "   AB"}, {2, "ABCD", "AB"}, {4, "ABCD", "ABCD"}, {3, "", "   "}};
    for (const Case& c : cases) {
        std::string s(static_cast<std::size_t>(c.w), '?');
        fields::put_alpha(s.data(), c.w, c.item);
        EXPECT_EQ(s, c.want) << "A" << c.w << " of '" << c.item << "'";
    }
}

// ---------------------------------------------------------------------------
// Input fields

TEST(RecordsFieldsIn, Integer) {
    struct Case { const char* text; int want; };
    const Case good[] = {{"", 0}, {"     ", 0}, {"   42", 42}, {" 1 2 ", 12}, {"-  5", -5}, {"+7", 7},
                         {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"00012", 12}};
    for (const Case& c : good) {
        int v = -1;
        EXPECT_EQ(fields::get_int(c.text, v), fields::Parse::Ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.want) << '"' << c.text << '"';
    }
    const char* bad[] = {"1.5", "--2", "-", "+", "1-2", "1O", "2147483648", "-2147483649", "99999999999999999999",
                         "1E3"};
    for (const char* t : bad) {
        int v = 0;
        EXPECT_EQ(fields::get_int(t, v), fields::Parse::NotNumber) << '"' << t << '"';
    }
}

TEST(RecordsFieldsIn, Real) {
    struct Case { const char* text; int d; float want; };
    const Case good[] = {
        {"", 0, 0.0f}, {"          ", 4, 0.0f}, {"  3.5", 0, 3.5f}, {"   35", 1, 3.5f}, {"   35", 0, 35.0f},
        {"  3.5", 1, 3.5f}, {"12345", 2, 123.45f}, {"1.5-3", 0, 1.5e-3f}, {"1.5+3", 0, 1500.0f},
        {"1.5E3", 0, 1500.0f}, {"1.5e-3", 0, 1.5e-3f}, {"1.5D2", 0, 150.0f}, {"1.5d+2", 0, 150.0f},
        {"  -.5", 0, -0.5f}, {" 1 . 5", 0, 1.5f}, {"-1 5", 1, -1.5f}, {"1E2", 1, 10.0f}, {"15-1", 1, 0.15f},
        {"0.1", 0, 0.1f}, {"+2.", 0, 2.0f}, {"16777217", 0, 16777216.0f}, {"16777219", 0, 16777220.0f},
        {"1e-50", 0, 0.0f}, {"1.0E+38", 0, 1.0e38f}, {"00000000000000000000012.5", 0, 12.5f},
        {"0.000000000000000000000000000000000000000000001401298464324817", 0, 1.4e-45f},
    };
    for (const Case& c : good) {
        float v = -99;
        EXPECT_EQ(fields::get_real(c.text, c.d, v), fields::Parse::Ok) << '"' << c.text << "\" d=" << c.d;
        EXPECT_EQ(v, c.want) << '"' << c.text << "\" d=" << c.d;
    }
    const char* bad[] = {"1O.5", "3.4.5", "--2", "-", ".", "+.", "1.5E", "1.5E+", "E5", "1.5 E 3x", "1,5", "1.5E3.0",
                         "1.5+-3", "abc"};
    for (const char* t : bad) {
        float v = 0;
        EXPECT_EQ(fields::get_real(t, 0, v), fields::Parse::NotNumber) << '"' << t << '"';
    }
    float v = 0;
    EXPECT_EQ(fields::get_real("1E40", 0, v), fields::Parse::OutOfRange);
}

TEST(RecordsFieldsIn, Alpha) {
    struct Case { const char* field; int w, L; const char* want; };
    const Case cases[] = {
        {"ABCDEFGH", 8, 4, "EFGH"},  // w >= L: the rightmost L
        {"ABCD", 4, 4, "ABCD"},
        {"AB", 2, 4, "AB  "},        // w < L: blank padded
        {"AB", 6, 4, "    "},        // a short record reads as blanks
        {"ABC", 6, 5, "BC   "},
        {"", 3, 3, "   "},
    };
    for (const Case& c : cases) {
        std::string item(static_cast<std::size_t>(c.L), '?');
        fields::get_alpha(c.field, c.w, item);
        EXPECT_EQ(item, c.want) << "A" << c.w << " into " << c.L << " from '" << c.field << "'";
    }
}

}  // namespace
}  // namespace rivnet
