// The unit table and the layout interpreter: fields out and in, layout
// processing (stops, reversion, record ends), carriage control on the
// screen, binary records, sequential-file lengths, atomic files, failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/stop.h"
#include "records/fields.h"
#include "records/layout.h"
#include "records/units.h"
#include "tests/harness.h"

namespace rivnet {
namespace {

namespace fs = std::filesystem;
using test::fresh_dir;
using test::read_file;
using test::write_file;
using test::stop_message;

// ---------------------------------------------------------------------------
// Helpers

std::string put(char kind, int w, int d, float v) {
    // The buffer starts as '?' so a column that the field writer leaves untouched shows up in the
    // comparison. The string is exactly w long, the space the writer is told it has.
    std::string s(static_cast<std::size_t>(w), '?');
    // F goes to put_fixed; any other letter falls through to the exponent form, so a mistyped kind
    // in a case table would be tested as E.
    if (kind == 'F') fields::put_fixed(s.data(), w, d, v);
    else fields::put_expo(s.data(), w, d, v);
    return s;
}

// Takes a long long, so the tables can reach the ends of the 32-bit range. The '?' fill serves the
// same purpose as in put.
std::string put_i(int w, long long v) {
    std::string s(static_cast<std::size_t>(w), '?');
    fields::put_int(s.data(), w, v);
    return s;
}

// Items of a record statement in a test: integers, reals or character items.
struct Item {
    // The tag says which one of the three value members is set; the other two keep their defaults.
    // The constructors are implicit so that a braced list such as {7, 1.5f, "AB"} builds a vector
    // of items. Reals need the f suffix: a double converts equally well to int and float and would
    // not compile.
    enum { I, R, A } kind;
    int i = 0;
    float r = 0;
    std::string a;
    Item(int v) : kind(I), i(v) {}
    Item(float v) : kind(R), r(v) {}
    Item(const char* v) : kind(A), a(v) {}
};

// Feeds the items one at a time, so the writer advances through its layout once per item. The
// caller still has to call done(), which ends the statement. Character items go out as views into
// the vector's strings, which outlive the call.
void send(Writer& w, const std::vector<Item>& items) {
    for (const Item& it : items) {
        if (it.kind == Item::I) w << it.i;
        else if (it.kind == Item::R) w << it.r;
        else w << std::string_view(it.a);
    }
}

// The bytes one write statement leaves in a fresh text file.
std::string file_bytes(const std::string& layout, const std::vector<Item>& items) {
    // The layout is declared ahead of the writer and so outlives it. A layout text that does not
    // compile throws here, before any file is opened.
    Layout L(layout);
    fs::path p = fresh_dir("rec") / "OUT.TXT";
    Units io;
    io.open(20, p.string(), Status::Unknown, Form::Text);
    {
        // The inner scope destroys the writer before the unit is closed. The file is read back
        // after the close, so the comparison sees what reached the file and not what was still
        // held in memory.
        Writer w = io.write(20, L);
        send(w, items);
        w.done();
    }
    io.close(20);
    return read_file(p);
}

// The bytes written on the screen by a sequence of (layout, item) statements.
std::string screen_bytes(const std::vector<std::pair<std::string, std::vector<Item>>>& statements,
                         bool quiet = false) {
    // The temporary stream belongs to this helper: it is rewound, read and closed after the Units
    // object is gone, so closing the units has to leave it open.
    std::FILE* scr = std::tmpfile();
    std::string out;
    {
        Units io;
        io.set_screen(scr);
        io.set_quiet(quiet);
        for (const auto& [layout, items] : statements) {
            Layout L(layout);
            // Unit 6 is written without an open; set_screen gave it its stream. All statements
            // share one Units, so the carriage control of one record follows directly on the text
            // of the record before it.
            Writer w = io.write(6, L);
            send(w, items);
            w.done();
        }
        io.close_all(true);
    }
    std::rewind(scr);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, scr)) > 0) out.append(buf, n);
    std::fclose(scr);
    return out;
}


// A text file holding `records`, each ended by CR LF.
fs::path deck_file(const std::vector<std::string>& records, const std::string& name = "IN.DAT") {
    // An empty list gives an empty file, which RefusalMessages uses to hit the end of the file on
    // the first record. Tests that need other line ends, or a last line without one, write their
    // file directly.
    fs::path p = fresh_dir("in") / name;
    std::string text;
    for (const auto& r : records) text += r + "\r\n";
    write_file(p, text);
    return p;
}

// ---------------------------------------------------------------------------
// Output fields

TEST(RecordsFieldsOut, Integer) {
    struct Case { int w; long long v; const char* want; };
    // The sign takes a column of its own: -99 fills three columns, while -100 needs four and turns
    // the whole field into asterisks instead of losing a digit. The lowest 32-bit integer is 11
    // characters long, so it fits I11 and overflows I10.
    const Case cases[] = {
        {5, 42, "   42"}, {5, -42, "  -42"}, {5, 0, "    0"}, {1, 7, "7"},
        {3, 999, "999"}, {3, 1234, "***"}, {3, -99, "-99"}, {3, -100, "***"},
        {11, -2147483647LL - 1, "-2147483648"}, {10, -2147483647LL - 1, "**********"},
    };
    for (const Case& c : cases) EXPECT_EQ(put_i(c.w, c.v), c.want) << "I" << c.w << " of " << c.v;
}

// Covers what printf does not do: the optional leading zero, the point written with no decimals,
// asterisks, the sign of small values and the words for infinity and NaN. Plain digits are checked
// in bulk by the next test.
TEST(RecordsFieldsOut, FixedAndExponent) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // k picks F or E, w is the full width and d the decimals; for E, d counts the significant
    // digits after "0.".
    struct Case { char k; int w, d; float v; const char* want; };
    // The leading zero is the first thing given up: 0.5 is "0.50" in F4.2, ".50" in F3.2 and
    // asterisks in F2.2. Rounding works on the stored binary value: 2.5 is an exact tie and goes
    // to the even 2, while 0.35f is about 0.34999999 and gives 0.3. A true zero loses its sign,
    // but -0.0001 keeps it even when all its digits round to zero. In E form a carry moves the
    // exponent: 9.99996 with four digits becomes 0.1000E+02.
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
    // A fixed seed makes the values the same on each run, so a failure can be repeated. The
    // generator relies on unsigned arithmetic wrapping at 32 bits.
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int k = 0; k < 20000; ++k) {
        std::uint32_t bits = next();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        // Random bit patterns include infinities and NaNs, whose fields are words and not digits;
        // those are dropped here.
        if (std::isfinite(f)) values.push_back(f);
    }
    for (int k = 0; k < 20000; ++k) {
        // next() % 150 runs from 0 to 149, so the power of ten lies between -7.0 and 7.9.
        float mag = std::pow(10.0f, static_cast<float>(next() % 150) / 10.0f - 7.0f);
        // The second draw scales the magnitude by a factor from -1 up to just under 1, which gives
        // both signs. A draw of 50000 gives zero, which the check loop skips.
        values.push_back(mag * (static_cast<float>(next() % 100000) / 50000.0f - 1.0f));
    }
    for (int k = 0; k < 2000; ++k) {
        // k + 0.5 is an exact tie for F with no decimals, and k / 1024 is exact in binary with up
        // to ten decimals. k * 0.005 falls close to ties at two decimals without being exact. The
        // multiples of 25 give ties in E form: 25 with one digit lies halfway between 20 and 30.
        values.push_back(static_cast<float>(k) + 0.5f);
        values.push_back(static_cast<float>(k) / 1024.0f);
        values.push_back(static_cast<float>(k) * 0.005f);
        values.push_back(static_cast<float>(k * 25));
        values.push_back(static_cast<float>(k * 25) * 4096.0f);
    }
    // Removes the padding on the left, so one wide field can be compared with text of any length.
    // It relies on the field not being all blank, since substr would throw in that case.
    auto trim = [](std::string s) { return s.substr(s.find_first_not_of(' ')); };
    char buf[128];
    for (float v : values) {
        // Zero does not fit the exponent rule used below: adding one to printf's e+00 would give
        // E+01, while the field is written with E+00. The fixed table covers zero instead.
        if (v == 0) continue;
        // Width 60 leaves room for the largest float: 39 digits, a point, 11 decimals and a sign
        // come to 52 characters, so no asterisks can appear.
        for (int d : {0, 1, 2, 3, 4, 5, 6, 9, 11}) {
            std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v));
            // With no decimals printf leaves out the point, but the field writes it, so it is
            // added to the expected text.
            std::string want = std::string(buf) + (d == 0 ? "." : "");
            ASSERT_EQ(trim(put('F', 60, d, v)), want) << "F60." << d << " of " << v;
        }
        for (int d : {1, 2, 3, 4, 5, 7, 9, 10}) {
            // One digit before the point and d - 1 after it make d significant digits, the number
            // E writes after "0.". The absolute value is used because the sign is put back when
            // the expected text is built.
            std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(static_cast<double>(v)));
            std::string sci = buf;  // D.DDDe+XX
            std::size_t epos = sci.find('e');
            // Joins the digits on both sides of the point. For 123456 with d = 3, sci is
            // "1.23e+05" and the digits are "123". With d = 1 printf writes no point, so there is
            // nothing to skip.
            std::string digits = sci.substr(0, 1) + (d > 1 ? sci.substr(2, epos - 2) : "");
            // Moving the point from after the first digit to before it raises the exponent by one:
            // 1.23e+05 becomes 0.123E+06.
            int e = std::stoi(sci.substr(epos + 1)) + 1;
            // buf can be overwritten here because sci already holds its own copy of the earlier
            // text. An exponent of zero takes a plus sign.
            std::snprintf(buf, sizeof buf, "%s0.%sE%c%02d", v < 0 ? "-" : "", digits.c_str(), e < 0 ? '-' : '+',
                          e < 0 ? -e : e);
            ASSERT_EQ(trim(put('E', 40, d, v)), buf) << "E40." << d << " of " << v;
        }
    }
}

// A text shorter than the field moves to the right edge with blanks before it; a longer one keeps
// its leftmost w characters and gives no asterisks. Input works the other way and keeps the
// rightmost characters, as RecordsFieldsIn.Alpha shows.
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
    // Blanks are skipped wherever they stand, so " 1 2 " reads as 12 and "-  5" as -5. A field
    // with nothing but blanks, or with no characters at all, is a valid zero.
    struct Case { const char* text; int want; };
    const Case good[] = {{"", 0}, {"     ", 0}, {"   42", 42}, {" 1 2 ", 12}, {"-  5", -5}, {"+7", 7},
                         {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"00012", 12}};
    for (const Case& c : good) {
        // Starts at a value that no case expects, so a parse that returns Ok without storing a
        // result fails the next check.
        int v = -1;
        EXPECT_EQ(fields::get_int(c.text, v), fields::Parse::Ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.want) << '"' << c.text << '"';
    }
    // A sign without digits is refused, although an empty field is zero. A value beyond 32 bits
    // also comes back as NotNumber, unlike a real that is too large, which has its own result.
    const char* bad[] = {"1.5", "--2", "-", "+", "1-2", "1O", "2147483648", "-2147483649", "99999999999999999999",
                         "1E3"};
    for (const char* t : bad) {
        int v = 0;
        EXPECT_EQ(fields::get_int(t, v), fields::Parse::NotNumber) << '"' << t << '"';
    }
}

TEST(RecordsFieldsIn, Real) {
    // d places an implied point only where the field has none: "   35" with d = 1 is 3.5, and "
    // 3.5" with d = 1 stays 3.5. It combines with an exponent: "1E2" with d = 1 is 0.1 times 100,
    // or 10. The exponent letter may be E or D in either case, or missing when a sign is there, as
    // in "1.5-3".
    struct Case { const char* text; int d; float want; };
    // The long entries test rounding to the nearest float: 16777217 lies halfway between two
    // floats and goes to the even one, 16777216. A value too small for a float, such as 1e-50,
    // reads as zero and is not an error. Long runs of zeros before or after the point must not use
    // up the precision.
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
    // A point needs at least one digit beside it, an exponent needs digits of its own, and an
    // exponent cannot stand without a number before it. Skipping blanks does not excuse other
    // characters: "1.5 E 3x" fails on the x.
    const char* bad[] = {"1O.5", "3.4.5", "--2", "-", ".", "+.", "1.5E", "1.5E+", "E5", "1.5 E 3x", "1,5", "1.5E3.0",
                         "1.5+-3", "abc"};
    for (const char* t : bad) {
        float v = 0;
        EXPECT_EQ(fields::get_real(t, 0, v), fields::Parse::NotNumber) << '"' << t << '"';
    }
    float v = 0;
    // A well-formed number above the float range gets a different result from bad text, which lets
    // the reader's message say "out of range".
    EXPECT_EQ(fields::get_real("1E40", 0, v), fields::Parse::OutOfRange);
}

// The field is first taken as w columns, with blanks for whatever the record lacks, and then its
// rightmost L characters are kept. "ABC" read with w = 6 becomes "ABC   ", and its last five
// characters are "BC   ".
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
        // The length of the item tells get_alpha what L is; the '?' fill exposes any character it
        // fails to set.
        std::string item(static_cast<std::size_t>(c.L), '?');
        fields::get_alpha(c.field, c.w, item);
        EXPECT_EQ(item, c.want) << "A" << c.w << " into " << c.L << " from '" << c.field << "'";
    }
}

// ---------------------------------------------------------------------------
// Layout processing on output

TEST(RecordsProcessing, WriteStatements) {
    // Each case runs one write statement through file_bytes and compares the whole file, record
    // ends included.
    struct Case { const char* layout; std::vector<Item> items; const char* want; };
    // Output runs on after the last item until a descriptor needs another one. In "(I5,/)" the
    // slash is still reached and leaves a second, empty record; in the 5(I3,...) case with six
    // items the ':' is written, the next I2 stops the statement and the closing slash is not
    // reached. Blanks at the end of a record are dropped in a text file, so "(1X,' ')" leaves a
    // bare line end. Reversion does not repeat what stands before the group: record three of the
    // 24-item case starts with " 21", without the 1H blank.
    const std::vector<Case> cases = {
        // stop at the first descriptor without an item; literals before it are written
        {"(I5,/)", {42}, "   42\r\n\r\n"},
        {"(54X,I3,15X,F10.3,/)", {7, 1.5f}, "                                                        7                    1.500\r\n\r\n"},
        {"(12X,A54,F5.2)", {"*  X  *"}, "                                                           *  X  *\r\n"},
        {"(1H ,5(I3,4X,I2,':',I2,F10.1,4X),/)", {1, 2, 3, 4.0f, 5, 6},
         "   1     2: 3       4.0      5     6:\r\n"},
        {"(I2,' =',I3,' m')", {1}, " 1 =\r\n"},
        {"(1X,' ')", {}, "\r\n"},
        {"(1X,I5)", {7}, "     7\r\n"},
        {"(12X,54('*'))", {}, "            ******************************************************\r\n"},
        {"(3HA'B,'it''s')", {}, "A'Bit's\r\n"},
        {"(///20X,'END OF ',I5,' CYCLE SIMULATION')", {10},
         "\r\n\r\n\r\n                    END OF    10 CYCLE SIMULATION\r\n"},
        {"(1H0//24X,'A'/20X,'B')", {}, "0\r\n\r\n                        A\r\n                    B\r\n"},
        {"(11(/),1X,'X')", {}, "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n X\r\n"},
        // reversion: without a group the layout restarts from its beginning
        {"(16I5)", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         "    1    2    3    4    5    6    7    8    9   10   11   12   13   14   15   16\r\n   17   18\r\n"},
        // reversion to the last top-level group, with its repeat count
        {"(I3,2(I2,I1))", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "  1 23 45\r\n 67 89\r\n"},
        {"(I1,2(I2),'|',(I3,'.'))", {1, 2, 3, 4, 5, 6}, "1 2 3|  4.\r\n  5.\r\n  6.\r\n"},
        {"(1H ,5(I3,4X,I2,':',I2,F10.1,4X),/)",
         {1, 2, 3, 4.0f, 5, 6, 7, 8.0f, 9, 10, 11, 12.0f, 13, 14, 15, 16.0f, 17, 18, 19, 20.0f, 21, 22, 23, 24.0f},
         "   1     2: 3       4.0      5     6: 7       8.0      9    10:11      12.0     13    14:15      16.0"
         "     17    18:19      20.0\r\n\r\n"
         " 21    22:23      24.0\r\n"},
        {"(97H CHANNEL   LENGTH   WIDTH     AREA    MANNING   VELOCITY   HYD RADIUS           JUNCTIONS AT "
         "ENDS//(1H ,I5,F11.0))",
         {1, 10.0f, 2, 20.0f},
         " CHANNEL   LENGTH   WIDTH     AREA    MANNING   VELOCITY   HYD RADIUS           JUNCTIONS AT ENDS\r\n"
         "\r\n     1        10.\r\n     2        20.\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_bytes(c.layout, c.items), c.want) << c.layout;
}

TEST(RecordsProcessing, ReversionWithNestedGroups) {
    // 2 items on record 1, 6 on record 2, then six per record from the inner group
    std::vector<Item> items;
    items.push_back(1);
    items.push_back(2.0f);
    for (int k = 0; k < 4; ++k) items.push_back(static_cast<float>(k));
    items.push_back(3.25f);
    items.push_back(4);
    for (int k = 0; k < 10; ++k) items.push_back(static_cast<float>(k + 10));
    // Guards the list itself: 1 + 1 + 4 + 1 + 1 + 10 items. The last ten split into six and four,
    // which gives the four records checked below.
    ASSERT_EQ(items.size(), 18u);
    std::vector<std::string> recs = test::records(
        file_bytes("(1X,I5,2X,F10.4,3X,/,E11.3,E11.3,E11.3,E11.3,5X,F5.2,6X,I4,/,(6(E11.3)))", items));
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0], "     1      2.0000");
    EXPECT_EQ(recs[1], "  0.000E+00  0.100E+01  0.200E+01  0.300E+01      3.25         4");
    EXPECT_EQ(recs[2], "  0.100E+02  0.110E+02  0.120E+02  0.130E+02  0.140E+02  0.150E+02");
    EXPECT_EQ(recs[3], "  0.160E+02  0.170E+02  0.180E+02  0.190E+02");
}

// These are mistakes in the program and not in its data, so they throw std::logic_error instead of
// ending the run through a stop.
TEST(RecordsProcessing, LayoutFaults) {
    // reverting into a part of the layout without data descriptors loops forever: refused
    for (const char* text : {"('abc')", "(I5,2('x'))", "(1X)"}) {
        Layout L(text);
        fs::path p = fresh_dir("rec") / "OUT.TXT";
        Units io;
        io.open(20, p.string(), Status::Unknown, Form::Text);
        Writer w = io.write(20, L);
        // In "(I5,2('x'))" the first item fits I5; the second would go back to the group 2('x'),
        // which can take no item. The other two layouts have no data descriptor at all and are
        // refused at the first item.
        EXPECT_THROW(w << 1 << 2, std::logic_error) << text;
    }
    // an item of the wrong kind for its descriptor
    Layout L("(I5,F5.1,A3)");
    Units io;
    io.open(20, (fresh_dir("rec") / "OUT.TXT").string(), Status::Unknown, Form::Text);
    {
        // Each faulty statement gets a writer of its own, so it starts at the first descriptor
        // again whatever state the throw left behind.
        Writer w = io.write(20, L);
        // A real is not converted for an integer descriptor.
        EXPECT_THROW(w << 1.0f, std::logic_error);
    }
    {
        Writer w = io.write(20, L);
        w << 1;
        // The first item used up I5, so this integer meets F5.1. It is refused as well: callers
        // have to pass a float to a real descriptor.
        EXPECT_THROW(w << 2, std::logic_error);
    }
    EXPECT_THROW(io.write(21, L), std::logic_error);  // not connected
}

// ---------------------------------------------------------------------------
// Layout compiler

TEST(RecordsLayout, CompileErrors) {
    // Among the less obvious ones: "(3HAB)" counts the closing parenthesis as its third character,
    // so the layout is left open. "(5'x')" is refused because a literal can be repeated only as a
    // group, as in 5('x'). Widths and counts of zero are refused, and so are a missing comma
    // between descriptors and text after the last parenthesis.
    const char* bad[] = {"I5",      "(I5",     "(I5,F10)", "(I5,,I3)", "(,I5)",  "(I5,)",    "(I0)",   "(5'x')",
                         "(Q5)",    "(F5.5)",  "(3HAB)",   "('abc)",   "(I5I3)", "(I5 F5.0)", "()",    "(I5))",
                         "(E10.0)", "(0X)",    "(0(I5))",  "(F5.)",    "(I5) x", "(2H)",     "(X5)",   "(A0)"};
    for (const char* t : bad) {
        try {
            Layout L(t);
            // Reached only when the constructor did not throw. It records the failure and lets the
            // loop go on to the remaining texts.
            ADD_FAILURE() << "accepted " << t;
        } catch (const std::logic_error& e) {
            std::string m = e.what();
            // The message has to quote the layout and mark a position, since the exception is all
            // a programmer gets to find the faulty text.
            EXPECT_NE(m.find(t), std::string::npos) << m;
            EXPECT_NE(m.find('^'), std::string::npos) << m;
        }
    }
    try {
        Layout L("(I5,F10)");
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        // The caret stands under the place where the compiler gave up. The layout is indented by
        // two, and nine blanks come before the caret, so it marks offset 7, the ')' where ".d" was
        // expected.
        EXPECT_STREQ(e.what(), "layout error: '.' and the decimals after F10\n  (I5,F10)\n         ^");
    }
}

TEST(RecordsLayout, CompiledForm) {
    Layout L("(1H ,2(I3,F5.1)/(E13.3))");
    // Groups take entries in the compiled list too: 0 is the literal, 1 opens the group, and the
    // descriptors follow at 2 and 3.
    EXPECT_EQ(L.descriptor(2), "I3");
    EXPECT_EQ(L.descriptor(3), "F5.1");
    // The reversion point is the entry that opens the last top-level group, not the first
    // descriptor in it, so the group's repeat count applies again after reversion.
    EXPECT_EQ(L.ops()[L.reversion_point()].op, Op::GroupBegin);
    EXPECT_EQ(L.descriptor(L.reversion_point() + 1), "E13.3");
    Layout M("(3F10.0,I5)");
    // A repeat count on a single descriptor does not make a group, so the layout starts over from
    // entry 0.
    EXPECT_EQ(M.reversion_point(), 0);
    EXPECT_EQ(M.descriptor(0), "F10.0");  // without its repeat count
    EXPECT_TRUE(M.has_data());
    // Blanks, literals and slashes take no item. A layout made only of these is what LayoutFaults
    // expects to be refused when it is given an item.
    EXPECT_FALSE(Layout("(1X,'A'/)").has_data());
}

// Every layout the system's sources compile, as they land.
TEST(RecordsLayout, EverySourceLayoutCompiles) {
    // Matches a named Layout variable set from one or more adjacent string literals, in
    // parentheses or braces, and captures the whole run of literals. Unnamed temporaries and
    // layouts built from variables do not match.
    const std::regex decl(R"re(Layout\s+\w+\s*[\({]\s*((?:"(?:[^"\\]|\\.)*"\s*)+)[\)}])re");
    // Matches one literal of that run and captures its text without the quotes; an escaped quote
    // does not end it.
    const std::regex piece(R"re("((?:[^"\\]|\\.)*)")re");
    int seen = 0;
    const fs::path root(RIVNET_SOURCE_DIR);
    for (const auto& top : fs::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        // The tests directory is left out because it holds layouts that are wrong on purpose.
        // Hidden and build directories are passed over, and so are files that lie directly in the
        // root.
        if (!top.is_directory() || name.starts_with(".") || name.starts_with("build") || name == "tests")
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
            auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::string src = read_file(entry.path());
            for (auto m = std::sregex_iterator(src.begin(), src.end(), decl); m != std::sregex_iterator(); ++m) {
                // lits is a named string because the regex iterator below keeps iterators into it;
                // src has to stay alive through the outer loop for the same reason.
                std::string text, lits = (*m)[1].str();
                for (auto q = std::sregex_iterator(lits.begin(), lits.end(), piece); q != std::sregex_iterator(); ++q) {
                    std::string s = (*q)[1].str();
                    for (std::size_t i = 0; i < s.size(); ++i) {
                        // Undoes the escapes by dropping the backslash and keeping the next
                        // character, which is right for \" and \\. An escape such as \n would come
                        // out as the letter n.
                        if (s[i] == '\\' && i + 1 < s.size()) ++i;
                        text += s[i];
                    }
                }
                ++seen;
                EXPECT_NO_THROW(Layout{text}) << entry.path().filename() << ": " << text;
            }
        }
    }
    // Without this check the test would pass with nothing compared if the path were wrong or the
    // pattern stopped matching.
    EXPECT_GT(seen, 0);
}

// A 97-character H literal really is 97 characters.
TEST(RecordsLayout, LongHollerithLiteral) {
    Layout L("(97H CHANNEL   LENGTH   WIDTH     AREA    MANNING   VELOCITY   HYD RADIUS           JUNCTIONS AT "
             "ENDS//(1H ,I5,F11.0,F8.0,F10.0,F9.3,F10.5,F13.2,I18,I6))");
    EXPECT_EQ(L.ops()[0].op, Op::Literal);
    // The count decides where the literal ends. If it were one off, a slash would join the text or
    // a letter of ENDS would be left over, and the next entry would not be the slash checked
    // below.
    EXPECT_EQ(L.literal(L.ops()[0]).size(), 97u);
    EXPECT_EQ(L.ops()[1].op, Op::Slash);
}

// ---------------------------------------------------------------------------
// Reading

TEST(RecordsReading, ItemsAndRecords) {
    // The blocks below read this deck in order with one Units, so each block depends on the ones
    // before it having used exactly their own records: one, two, three, two, one and one.
    fs::path p = deck_file({"   12  3.5   35", "   77", "skipped", " TITLE ONE", "TITLE TWO", "   1.5    7", "    1    2",
                            "    3    4", "   12", "LAST"});
    const std::string before = read_file(p);
    Units io;
    io.open(20, p.string(), Status::Old, Form::Text);
    {
        static const Layout L("(I5,F5.0,F5.1)");
        int n = 0;
        float a = 0, b = 0;
        Reader rd = io.read(20, L);
        rd >> n >> a >> b;
        rd.done();
        EXPECT_EQ(n, 12);
        EXPECT_EQ(a, 3.5f);
        // The field "   35" has no point, so the .1 of F5.1 makes it 3.5.
        EXPECT_EQ(b, 3.5f);
    }
    {
        // After the item the slash is still carried out, which uses up the record "skipped". The
        // line number checked after this block confirms it.
        static const Layout L("(I5,/)");  // one item, two records
        int n = -1;
        Reader rd = io.read(20, L);
        rd >> n;
        rd.done();
        EXPECT_EQ(n, 77);
    }
    EXPECT_EQ(io.line(20), 3);
    {
        // 1X passes over the blank in front of TITLE ONE. F10.5 covers the first ten columns of
        // the third record; the blanks after 1.5 are ignored and not read as zeros. The 7 in
        // column 11 goes to I5.
        static const Layout L("(1X,A80/,A80/F10.5,I5)");
        char t1[80], t2[80];
        float t = 0;
        int c = 0;
        Reader rd = io.read(20, L);
        rd >> std::span<char>(t1) >> std::span<char>(t2) >> t >> c;
        rd.done();
        EXPECT_EQ(std::string(t1, 10), "TITLE ONE ");
        EXPECT_EQ(std::string(t2, 10), "TITLE TWO ");
        EXPECT_EQ(std::string(t2 + 70, 10), "          ");
        EXPECT_EQ(t, 1.5f);
        EXPECT_EQ(c, 7);
    }
    {
        static const Layout L("(2I5)");  // reversion reads a new record
        int v[4] = {};
        Reader rd = io.read(20, L);
        for (int& x : v) rd >> x;
        rd.done();
        // Packs the four values into one number, so a value out of place changes a digit: 1, 2, 3,
        // 4 gives 1234.
        EXPECT_EQ(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], 1234);
    }
    {
        static const Layout L("(I5,F10.0)");  // a short record reads as blanks
        int n = 0;
        float x = 9;
        Reader rd = io.read(20, L);
        rd >> n >> x;
        rd.done();
        EXPECT_EQ(n, 12);
        EXPECT_EQ(x, 0.0f);
    }
    {
        static const Layout L("(A4)");
        char s[4];
        // The third argument asks for an end branch: at the end of the file the reader sets
        // at_end() instead of stopping the run. The last record still reads normally, with the
        // flag off.
        Reader rd = io.read(20, L, true);
        rd >> std::span<char>(s);
        rd.done();
        EXPECT_FALSE(rd.at_end());
        EXPECT_EQ(std::string(s, 4), "LAST");
    }
    {
        static const Layout L("(A4)");
        // Filled beforehand to show that an item read past the end keeps its old value. Callers
        // therefore have to test at_end() before they use the item.
        char s[4] = {'x', 'x', 'x', 'x'};
        Reader rd = io.read(20, L, true);
        rd >> std::span<char>(s);
        rd.done();
        EXPECT_TRUE(rd.at_end());
        EXPECT_EQ(std::string(s, 4), "xxxx");
    }
    io.close_all(true);
    EXPECT_EQ(read_file(p), before);  // a file only read is left as it was
}

TEST(RecordsReading, GroupsAndLineEnds) {
    // LF or CR LF line ends, a last line without one; a repeated group on input
    fs::path p = fresh_dir("in") / "CARDS.DAT";
    std::string title;
    // Twenty pieces of four characters, T10- to T29-, make an 80-column record that 20A4 cuts back
    // into the same pieces.
    for (int k = 0; k < 20; ++k) title += "T" + std::to_string(10 + k) + "-";
    write_file(p, title + "\n    1  0.5  1 2  10.\r\n    2  1.5  3 4  20.  2.5  5 6  30.");
    Units io;
    io.open(20, p.string(), Status::Old, Form::Text);
    static const Layout T("(20A4)");
    char piece[20][4];
    {
        Reader rd = io.read(20, T);
        for (auto& x : piece) rd >> std::span<char>(x);
        rd.done();
    }
    EXPECT_EQ(std::string(piece[0], 4), "T10-");
    EXPECT_EQ(std::string(piece[19], 4), "T29-");
    // One pass of the group is 15 columns: a real of five, a skipped column, two reals of two and
    // a real of five. Card 1 fills one pass and card 2 fills both.
    static const Layout C("(I5,2(F5.0,1X,2F2.0,F5.0))");
    for (int card = 1; card <= 2; ++card) {
        int n = 0;
        float t[4] = {}, t2[4] = {};
        Reader rd = io.read(20, C);
        // Card 1 asks for five items and card 2 for nine. On card 1 the statement ends in the
        // middle of the repeated group, and done() still moves on to the next record.
        rd >> n;
        for (float& x : t) rd >> x;
        if (card == 2) {
            for (float& x : t2) rd >> x;
        }
        rd.done();
        EXPECT_EQ(n, card);
        EXPECT_EQ(t[0], card == 1 ? 0.5f : 1.5f);
        EXPECT_EQ(t[1] * 10 + t[2], card == 1 ? 12.0f : 34.0f);
        EXPECT_EQ(t[3], card * 10.0f);
        if (card == 2) {
            EXPECT_EQ(t2[0], 2.5f);
            EXPECT_EQ(t2[1] * 10 + t2[2], 56.0f);
            EXPECT_EQ(t2[3], 30.0f);
        }
    }
    static const Layout I("(I5)");
    // at_end() is already set once the reader is built, before any item is asked for. The failed
    // read does not advance the line number, which stays at 3.
    Reader rd = io.read(20, I, true);
    EXPECT_TRUE(rd.at_end());
    EXPECT_EQ(io.line(20), 3);
}

// Building a reader and calling done() with no item between them passes over HEADER, so the next
// statement finds 42. Programs skip heading records this way.
TEST(RecordsReading, NoItemsConsumesOneRecord) {
    fs::path p = deck_file({"HEADER", "   42"});
    Units io;
    io.open(20, p.string(), Status::Old, Form::Text);
    static const Layout H("(A1)");
    static const Layout N("(I5)");
    { Reader rd = io.read(20, H); rd.done(); }
    int n = 0;
    { Reader rd = io.read(20, N); rd >> n; rd.done(); }
    EXPECT_EQ(n, 42);
}

TEST(RecordsReading, RefusalMessages) {
    // items: I an integer, S a 16-bit integer, F a real; a leading H record is read first
    struct Case { std::vector<std::string> recs; const char* layout; const char* items; const char* want; };
    const std::vector<Case> cases = {
        {{"HEADER", "   12    3    4 1O.5"}, "(3I5,F5.0)", "HIIIF",
         ", line 2, columns 16-20 (F5.0): \" 1O.5\" is not a number"},
        {{"  1.5"}, "(I5)", "I", ", line 1, columns 1-5 (I5): \"  1.5\" is not a number"},
        {{"12345678901"}, "(I11)", "I", ", line 1, columns 1-11 (I11): \"12345678901\" is not a number"},
        {{"    1    2  --2"}, "(3I5)", "III", ", line 1, columns 11-15 (I5): \"  --2\" is not a number"},
        {{"  3.4.5"}, "(2X,F5.0)", "F", ", line 1, columns 3-7 (F5.0): \"3.4.5\" is not a number"},
        {{"  -"}, "(F10.0)", "F", ", line 1, columns 1-10 (F10.0): \"  -\" is not a number"},
        {{"40000"}, "(I5)", "S", ", line 1, columns 1-5 (I5): \"40000\" is out of range (-32768 to 32767)"},
        {{"1.0E40"}, "(E10.2)", "F", ", line 1, columns 1-10 (E10.2): \"1.0E40\" is out of range for a real"},
        {{"1", "2"}, "(I5,/,I5,/,I5)", "III",
         ", line 3: the file ends before this record (layout \"(I5,/,I5,/,I5)\")"},
        {{}, "(I5,3F10.0,10I5)", "I", ", line 1: the file ends before this record (layout \"(I5,3F10.0,10I5)\")"},
    };
    for (const Case& c : cases) {
        fs::path p = deck_file(c.recs, "RIVER.DAT");
        Units io;
        io.open(20, p.string(), Status::Old, Form::Text);
        Layout L(c.layout);
        static const Layout H("(A1)");
        // Starts as Completed so that a run which does not stop cannot pass the check for
        // InputError.
        Exit code = Exit::Completed;
        std::string msg = stop_message(
            [&] {
                std::string items = c.items;
                // The heading is read by a statement of its own, so the failing record is number 2
                // in the message.
                if (items[0] == 'H') {
                    Reader h = io.read(20, H);
                    h.done();
                    items.erase(0, 1);
                }
                Reader rd = io.read(20, L);
                for (char k : items) {
                    // The values are thrown away; what matters is the type. It selects the
                    // reader's operator and with it the range: 40000 fits I5 but not a 16-bit
                    // integer.
                    int n;
                    std::int16_t s;
                    float f;
                    if (k == 'I') rd >> n;
                    else if (k == 'S') rd >> s;
                    else rd >> f;
                }
                rd.done();
            },
            &code);
        EXPECT_EQ(msg, p.string() + c.want) << c.layout;
        EXPECT_EQ(code, Exit::InputError);
    }
}

TEST(RecordsReading, Keyboard) {
    // A temporary stream stands in for the keyboard. Its first line ends with LF and its second
    // with CR LF, and both have to read the same.
    std::FILE* in = std::tmpfile();
    std::fputs("RIVER.DAT and more text\nsecond\r\n", in);
    std::rewind(in);
    Units io;
    io.set_keyboard(in);
    io.set_screen(nullptr);
    static const Layout L("(A12)");
    char name[12];
    { Reader rd = io.read(5, L, true); rd >> std::span<char>(name); rd.done(); EXPECT_FALSE(rd.at_end()); }
    // A12 takes the first twelve columns and the rest of the typed line is dropped, so the next
    // read starts at "second" and not at the leftover text.
    EXPECT_EQ(std::string(name, 12), "RIVER.DAT an");
    { Reader rd = io.read(5, L, true); rd >> std::span<char>(name); rd.done(); }
    EXPECT_EQ(std::string(name, 12), "second      ");
    { Reader rd = io.read(5, L, true); rd >> std::span<char>(name); rd.done(); EXPECT_TRUE(rd.at_end()); }
    // at the end of the keyboard input a read without an end branch stops, never waits
    Exit code = Exit::Completed;
    // No item is asked for: building the reader is enough to cause the stop. The message has to
    // name the keyboard, as there is no file name to give.
    std::string msg = stop_message([&] { Reader rd = io.read(5, L); }, &code);
    EXPECT_EQ(code, Exit::InputError);
    EXPECT_NE(msg.find("keyboard"), std::string::npos) << msg;
    std::fclose(in);
}

// ---------------------------------------------------------------------------
// The screen

TEST(RecordsScreen, CarriageControl) {
    // Column one controls the carriage and is not shown. The line feed goes out before the text
    // and nothing follows it, so the cursor stays behind the prompt. The blank at the end of the
    // prompt is kept, unlike in a text file.
    EXPECT_EQ(screen_bytes({{"(A1,10X,' Enter The Name of The Input Data Set --> ')", {"$"}}}),
              "\n" + std::string(10, ' ') + " Enter The Name of The Input Data Set --> ");
    EXPECT_EQ(screen_bytes({{"(1X,I5)", {7}}}), "\n    7");
    // '0' gives two line feeds; '1', a blank and '$' give one; '+' gives a carriage return, so ghi
    // is printed over def. An empty record still moves down one line.
    EXPECT_EQ(screen_bytes({{"(A)", {"0abc"}}, {"(A)", {"1def"}}, {"(A)", {"+ghi"}}, {"(A)", {" jkl  "}},
                            {"(A)", {""}}, {"(A)", {"$x"}}}),
              "\n\nabc\ndef\rghi\njkl  \n\nx");
    // Each slash ends a record, and an empty record puts out its own line feed: two slashes and
    // the record holding A make three line feeds before the A.
    EXPECT_EQ(screen_bytes({{"(1X,A4)", {"\x1b[2J"}}, {"(2(/),1X,'A')", {}}}), "\n\x1b[2J\n\n\nA");
    // The second argument sets quiet mode, in which nothing reaches the screen stream.
    EXPECT_EQ(screen_bytes({{"(1X,I5)", {7}}}, true), "");
}

// ---------------------------------------------------------------------------
// Binary records

TEST(RecordsBinary, FramedRecords) {
    fs::path p = fresh_dir("bin") / "SUMRY2.OUT";
    Units io;
    io.open(4, p.string(), Status::Unknown, Form::Binary);
    { BinaryWriter w = io.write_binary(4); w << 1 << 1.0f << -1; w.done(); }
    { BinaryWriter w = io.write_binary(4); w.done(); }
    io.close(4);
    // Each record stands between two equal length words that count themselves as well: three items
    // of 4 bytes and two words of 4 make 20, or 0x14, and an empty record is 8. The low byte comes
    // first. The explicit 28 is needed because the text holds zero bytes, at which a plain C
    // string would end.
    const std::string want("\x14\0\0\0" "\x01\0\0\0" "\0\0\x80\x3f" "\xff\xff\xff\xff" "\x14\0\0\0"
                           "\x08\0\0\0" "\x08\0\0\0", 28);
    EXPECT_EQ(read_file(p), want);
    Units io2;
    io2.open(4, p.string(), Status::Unknown, Form::Binary);
    static const Layout L("(I5)");
    // A unit opened as binary refuses a statement with a layout; only write_binary goes with it.
    EXPECT_THROW(io2.write(4, L), std::logic_error);
}

// ---------------------------------------------------------------------------
// Files

TEST(RecordsFiles, SequentialFileEndsAfterLastRecordWritten) {
    fs::path dir = fresh_dir("seq");
    fs::path p = dir / "SCRATCH.TMP";
    // Longer than what the test writes, so any old text left behind would show at the end of the
    // file.
    write_file(p, "an earlier run left a long file here\r\nwith two records\r\n");
    static const Layout L("(4(E13.3))");
    Units io;
    io.open(2, p.string(), Status::Unknown, Form::Text);
    for (int k = 0; k < 3; ++k) {
        Writer w = io.write(2, L);
        w << static_cast<float>(k);
        w.done();
    }
    // Writing and reading share one unit, and rewind is the step between them: it goes back to the
    // first record so the three values can be read again.
    io.rewind(2);
    float v[3] = {-1, -1, -1};
    for (float& x : v) {
        Reader rd = io.read(2, L);
        rd >> x;
        rd.done();
    }
    EXPECT_EQ(v[2], 2.0f);
    // Rewinding and writing one record makes it the last one. The two records that followed are
    // gone, which the read to the end and the final file comparison both confirm.
    io.rewind(2);
    { Writer w = io.write(2, L); w << 9.0f; w.done(); }
    io.rewind(2);
    float x = 0;
    { Reader rd = io.read(2, L); rd >> x; rd.done(); }
    EXPECT_EQ(x, 9.0f);
    { Reader rd = io.read(2, L, true); rd.done(); EXPECT_TRUE(rd.at_end()); }
    // False stands for a run that did not complete. It does not discard this file, because the
    // unit was not opened as an atomic one.
    io.close_all(false);
    EXPECT_EQ(read_file(p), "    0.900E+01\r\n");

    // writing after reading part of a file cuts it after the new record
    fs::path q = dir / "PART.DAT";
    write_file(q, "one\r\ntwo\r\nthree\r\n");
    static const Layout A("(A5)");
    Units io2;
    io2.open(3, q.string(), Status::Old, Form::Text);
    { Reader rd = io2.read(3, A); rd.done(); }
    { Writer w = io2.write(3, A); w << std::string_view("NEW"); w.done(); }
    io2.close(3);
    // The first record was only read and stays; "two" is replaced and "three" is cut off. NEW is
    // moved to the right edge of A5.
    EXPECT_EQ(read_file(q), "one\r\n  NEW\r\n");

    // an output file opened but never written is left empty
    fs::path d = dir / "DECK.DMP";
    write_file(d, "a dump of an earlier run\r\n");
    Units io3;
    io3.open(8, d.string(), Status::Unknown, Form::Text);
    // Opening with Unknown is enough to lose the old content, even when no record is written.
    io3.close_all(false);
    EXPECT_EQ(read_file(d), "");
}

TEST(RecordsFiles, OpenAndReplace) {
    fs::path dir = fresh_dir("open");
    Units io;
    int st = 0;
    // a failed open with a status result keeps the old connection
    EXPECT_FALSE(io.open(5, (dir / "NOSUCH.DAT").string(), Status::Old, Form::Text, &st));
    // With a status pointer, a failed open returns false and a positive code, and the caller
    // decides what to do. The opens without that pointer below stop the run instead.
    EXPECT_GT(st, 0);
    // Unit 5 is connected from the start without a file, hence the empty name, and the failed open
    // must not take that connection away.
    EXPECT_TRUE(io.is_open(5));
    EXPECT_EQ(io.file_name(5), "");
    Exit code = Exit::Completed;
    EXPECT_EQ(stop_message([&] { io.open(19, (dir / "RIVMES.DAT").string(), Status::Old, Form::Text); }, &code),
              (dir / "RIVMES.DAT").string() + ": cannot open (No such file or directory)");
    // The exit code depends on the status asked for: a missing Old file counts as an input error,
    // while an Unknown file that cannot be created is a file error, as checked next.
    EXPECT_EQ(code, Exit::InputError);
    EXPECT_EQ(stop_message([&] { io.open(4, (dir / "no" / "SUMRY2.OUT").string(), Status::Unknown, Form::Text); },
                           &code),
              (dir / "no" / "SUMRY2.OUT").string() + ": cannot open (No such file or directory)");
    EXPECT_EQ(code, Exit::FileError);
    EXPECT_FALSE(io.open(4, dir.string(), Status::Unknown, Form::Text, &st));  // a directory

    // a successful open of a connected unit ends the old connection
    static const Layout L("(I5)");
    io.open(20, (dir / "A.OUT").string(), Status::Unknown, Form::Text);
    { Writer w = io.write(20, L); w << 1; w.done(); }
    io.open(20, (dir / "B.OUT").string(), Status::Unknown, Form::Text);
    { Writer w = io.write(20, L); w << 2; w.done(); }
    // Unit 20 was not closed by hand; opening B.OUT on it has to finish A.OUT first, or its record
    // might not be in the file yet.
    EXPECT_EQ(read_file(dir / "A.OUT"), "    1\r\n");
    EXPECT_EQ(io.file_name(20), (dir / "B.OUT").string());
    // opening the same file again starts it afresh
    io.open(21, (dir / "C.OUT").string(), Status::Unknown, Form::Text, nullptr, true);
    { Writer w = io.write(21, L); w << 3; w.done(); }
    // The last argument asks for an atomic file. The second open puts the first version in place
    // and then begins a new one, so the final file holds 4 alone and no .tmp file remains.
    io.open(21, (dir / "C.OUT").string(), Status::Unknown, Form::Text, nullptr, true);
    { Writer w = io.write(21, L); w << 4; w.done(); }
    io.close(21);
    EXPECT_EQ(read_file(dir / "C.OUT"), "    4\r\n");
    EXPECT_FALSE(fs::exists(dir / "C.OUT.tmp"));
    // a message file opened again starts at its first record
    write_file(dir / "MSG.DAT", "    1\r\n    2\r\n");
    int n = 0;
    io.open(19, (dir / "MSG.DAT").string(), Status::Old, Form::Text);
    { Reader rd = io.read(19, L); rd >> n; rd.done(); }
    io.open(19, (dir / "MSG.DAT").string(), Status::Old, Form::Text);
    { Reader rd = io.read(19, L); rd >> n; rd.done(); }
    // If the second open carried on where the first had stopped, n would be 2.
    EXPECT_EQ(n, 1);
    io.close_all(true);
    EXPECT_EQ(read_file(dir / "B.OUT"), "    2\r\n");
}

TEST(RecordsFiles, AtomicFileReplacedOnlyByACompletedRun) {
    fs::path dir = fresh_dir("atomic");
    fs::path p = dir / "RESTART.OUT";
    static const Layout L("(I5)");
    // The same steps run twice; the flag given to close_all is the only difference, and it decides
    // whether the new file or the old one survives.
    for (bool completed : {false, true}) {
        write_file(p, "the deck of an earlier run\r\n");
        Units io;
        io.open(9, p.string(), Status::Unknown, Form::Text, nullptr, true);
        { Writer w = io.write(9, L); w << 5; w.done(); }
        const std::vector<std::string> temporaries = io.temporary_files();
        ASSERT_EQ(temporaries.size(), 1u);
        // The temporary file lies beside its target; a rename can replace a file only within one
        // file system.
        EXPECT_EQ(fs::path(temporaries[0]).parent_path(), dir);
        EXPECT_TRUE(fs::exists(temporaries[0]));
        io.close_all(completed);
        // It is gone in both cases, moved over the target or deleted.
        EXPECT_FALSE(fs::exists(temporaries[0]));
        EXPECT_EQ(read_file(p), completed ? "    5\r\n" : "the deck of an earlier run\r\n");
    }
    Units io;
    io.open(9, p.string(), Status::Unknown, Form::Text, nullptr, true);
    { Writer w = io.write(9, L); w << 6; w.done(); }
    // Closing the single unit also puts the new file in place; close_all is not needed for that.
    io.close(9);
    EXPECT_EQ(read_file(p), "    6\r\n");
}

TEST(RecordsFiles, WriteFailureIsReported) {
    // Writes to /dev/full fail with "No space left on device". Systems without that device skip
    // the test instead of failing it.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    static const Layout L("(I5)");
    {
        Units io;
        io.open(10, "/dev/full", Status::Unknown, Form::Text);
        { Writer w = io.write(10, L); w << 1; w.done(); }
        Exit code = Exit::Completed;
        // The write itself raises no stop here; the failure comes out when the unit is closed.
        // Code that needs to know its data reached the disk has to close the unit and not just
        // call done().
        EXPECT_EQ(stop_message([&] { io.close(10); }, &code), "/dev/full: cannot write (No space left on device)");
        EXPECT_EQ(code, Exit::FileError);
    }
    {
        Units io;
        io.open(10, "/dev/full", Status::Unknown, Form::Text);
        { Writer w = io.write(10, L); w << 1; w.done(); }
        // Here only the fact of a stop is checked: "(no stop)" is the text stop_message gives when
        // its function returns normally. The unit has to be released even though closing it
        // failed.
        EXPECT_NE(stop_message([&] { io.close_all(true); }), "(no stop)");
        EXPECT_FALSE(io.is_open(10));
    }
    {
        Units io;  // a stopped run closes without a second stop
        io.open(10, "/dev/full", Status::Unknown, Form::Text);
        { Writer w = io.write(10, L); w << 1; w.done(); }
        // The same failure passes silently when the run is already ending on a stop, so the first
        // message is not followed by another one.
        EXPECT_NO_THROW(io.close_all(false));
    }
}

}  // namespace
}  // namespace rivnet
