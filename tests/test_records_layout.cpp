// Layouts: their processing on output (stops, reversion, record ends, faults)
// and their compiler (errors, the compiled form, every layout of the sources).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/test_records_support.h"

namespace rivnet {
namespace {

using namespace test::rec;

// ---------------------------------------------------------------------------
// Layout processing on output

TEST(RecordsProcessing, WriteStatements) {
    struct Case { const char* layout; std::vector<Item> items; const char* want; };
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
    ASSERT_EQ(items.size(), 18u);
    std::vector<std::string> recs = test::records(
        file_bytes("(1X,I5,2X,F10.4,3X,/,E11.3,E11.3,E11.3,E11.3,5X,F5.2,6X,I4,/,(6(E11.3)))", items));
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0], "     1      2.0000");
    EXPECT_EQ(recs[1], "  0.000E+00  0.100E+01  0.200E+01  0.300E+01      3.25         4");
    EXPECT_EQ(recs[2], "  0.100E+02  0.110E+02  0.120E+02  0.130E+02  0.140E+02  0.150E+02");
    EXPECT_EQ(recs[3], "  0.160E+02  0.170E+02  0.180E+02  0.190E+02");
}

TEST(RecordsProcessing, LayoutFaults) {
    // reverting into a part of the layout without data descriptors loops forever: refused
    for (const char* text : {"('abc')", "(I5,2('x'))", "(1X)"}) {
        Layout L(text);
        fs::path p = fresh_dir("rec") / "OUT.TXT";
        Units io;
        io.open(20, p.string(), Status::Unknown, Form::Text);
        Writer w = io.write(20, L);
        EXPECT_THROW(w << 1 << 2, std::logic_error) << text;
    }
    // an item of the wrong kind for its descriptor
    Layout L("(I5,F5.1,A3)");
    Units io;
    io.open(20, (fresh_dir("rec") / "OUT.TXT").string(), Status::Unknown, Form::Text);
    {
        Writer w = io.write(20, L);
        EXPECT_THROW(w << 1.0f, std::logic_error);
    }
    {
        Writer w = io.write(20, L);
        w << 1;
        EXPECT_THROW(w << 2, std::logic_error);
    }
    EXPECT_THROW(io.write(21, L), std::logic_error);  // not connected
}

// ---------------------------------------------------------------------------
// Layout compiler

TEST(RecordsLayout, CompileErrors) {
    const char* bad[] = {"I5",      "(I5",     "(I5,F10)", "(I5,,I3)", "(,I5)",  "(I5,)",    "(I0)",   "(5'x')",
                         "(Q5)",    "(F5.5)",  "(3HAB)",   "('abc)",   "(I5I3)", "(I5 F5.0)", "()",    "(I5))",
                         "(E10.0)", "(0X)",    "(0(I5))",  "(F5.)",    "(I5) x", "(2H)",     "(X5)",   "(A0)"};
    for (const char* t : bad) {
        try {
            Layout L(t);
            ADD_FAILURE() << "accepted " << t;
        } catch (const std::logic_error& e) {
            std::string m = e.what();
            EXPECT_NE(m.find(t), std::string::npos) << m;
            EXPECT_NE(m.find('^'), std::string::npos) << m;
        }
    }
    try {
        Layout L("(I5,F10)");
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "layout error: '.' and the decimals after F10\n  (I5,F10)\n         ^");
    }
}

TEST(RecordsLayout, CompiledForm) {
    Layout L("(1H ,2(I3,F5.1)/(E13.3))");
    EXPECT_EQ(L.descriptor(2), "I3");
    EXPECT_EQ(L.descriptor(3), "F5.1");
    EXPECT_EQ(L.ops()[L.reversion_point()].op, Op::GroupBegin);
    EXPECT_EQ(L.descriptor(L.reversion_point() + 1), "E13.3");
    Layout M("(3F10.0,I5)");
    EXPECT_EQ(M.reversion_point(), 0);
    EXPECT_EQ(M.descriptor(0), "F10.0");  // without its repeat count
    EXPECT_TRUE(M.has_data());
    EXPECT_FALSE(Layout("(1X,'A'/)").has_data());
}

// Every layout the system's sources compile, as they land.
TEST(RecordsLayout, EverySourceLayoutCompiles) {
    const std::regex decl(R"re(Layout\s+\w+\s*[\({]\s*((?:"(?:[^"\\]|\\.)*"\s*)+)[\)}])re");
    const std::regex piece(R"re("((?:[^"\\]|\\.)*)")re");
    int seen = 0;
    const fs::path root(RIVNET_SOURCE_DIR);
    for (const auto& top : fs::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        if (!top.is_directory() || name.starts_with(".") || name.starts_with("build") || name == "tests")
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
            auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::string src = read_file(entry.path());
            for (auto m = std::sregex_iterator(src.begin(), src.end(), decl); m != std::sregex_iterator(); ++m) {
                std::string text, lits = (*m)[1].str();
                for (auto q = std::sregex_iterator(lits.begin(), lits.end(), piece); q != std::sregex_iterator(); ++q) {
                    std::string s = (*q)[1].str();
                    for (std::size_t i = 0; i < s.size(); ++i) {
                        if (s[i] == '\\' && i + 1 < s.size()) ++i;
                        text += s[i];
                    }
                }
                ++seen;
                EXPECT_NO_THROW(Layout{text}) << entry.path().filename() << ": " << text;
            }
        }
    }
    EXPECT_GT(seen, 0);
}

// A 97-character H literal really is 97 characters.
TEST(RecordsLayout, LongHollerithLiteral) {
    Layout L("(97H CHANNEL   LENGTH   WIDTH     AREA    MANNING   VELOCITY   HYD RADIUS           JUNCTIONS AT "
             "ENDS//(1H ,I5,F11.0,F8.0,F10.0,F9.3,F10.5,F13.2,I18,I6))");
    EXPECT_EQ(L.ops()[0].op, Op::Literal);
    EXPECT_EQ(L.literal(L.ops()[0]).size(), 97u);
    EXPECT_EQ(L.ops()[1].op, Op::Slash);
}

}  // namespace
}  // namespace rivnet
