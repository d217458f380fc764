// Reading records through layouts: items and records, groups and line ends,
// refusals and the keyboard.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/stop.h"
#include "tests/test_records_support.h"

namespace rivnet {
namespace {

using test::stop_message;
using namespace test::rec;

// ---------------------------------------------------------------------------
// Reading

TEST(RecordsReading, ItemsAndRecords) {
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
        EXPECT_EQ(b, 3.5f);
    }
    {
        static const Layout L("(I5,/)");  // one item, two records
        int n = -1;
        Reader rd = io.read(20, L);
        rd >> n;
        rd.done();
        EXPECT_EQ(n, 77);
    }
    EXPECT_EQ(io.line(20), 3);
    {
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
        Reader rd = io.read(20, L, true);
        rd >> std::span<char>(s);
        rd.done();
        EXPECT_FALSE(rd.at_end());
        EXPECT_EQ(std::string(s, 4), "LAST");
    }
    {
        static const Layout L("(A4)");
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
    static const Layout C("(I5,2(F5.0,1X,2F2.0,F5.0))");
    for (int card = 1; card <= 2; ++card) {
        int n = 0;
        float t[4] = {}, t2[4] = {};
        Reader rd = io.read(20, C);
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
    Reader rd = io.read(20, I, true);
    EXPECT_TRUE(rd.at_end());
    EXPECT_EQ(io.line(20), 3);
}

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
        Exit code = Exit::Completed;
        std::string msg = stop_message(
            [&] {
                std::string items = c.items;
                if (items[0] == 'H') {
                    Reader h = io.read(20, H);
                    h.done();
                    items.erase(0, 1);
                }
                Reader rd = io.read(20, L);
                for (char k : items) {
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
    std::FILE* in = std::tmpfile();
    std::fputs("RIVER.DAT and more text\nsecond\r\n", in);
    std::rewind(in);
    Units io;
    io.set_keyboard(in);
    io.set_screen(nullptr);
    static const Layout L("(A12)");
    char name[12];
    { Reader rd = io.read(5, L, true); rd >> std::span<char>(name); rd.done(); EXPECT_FALSE(rd.at_end()); }
    EXPECT_EQ(std::string(name, 12), "RIVER.DAT an");
    { Reader rd = io.read(5, L, true); rd >> std::span<char>(name); rd.done(); }
    EXPECT_EQ(std::string(name, 12), "second      ");
    { Reader rd = io.read(5, L, true); rd >> std::span<char>(name); rd.done(); EXPECT_TRUE(rd.at_end()); }
    // at the end of the keyboard input a read without an end branch stops, never waits
    Exit code = Exit::Completed;
    std::string msg = stop_message([&] { Reader rd = io.read(5, L); }, &code);
    EXPECT_EQ(code, Exit::InputError);
    EXPECT_NE(msg.find("keyboard"), std::string::npos) << msg;
    std::fclose(in);
}

}  // namespace
}  // namespace rivnet
