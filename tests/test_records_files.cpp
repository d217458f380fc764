// The units' files: carriage control on the screen, binary records,
// sequential-file lengths, opening and replacing, atomic files and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/stop.h"
#include "tests/test_records_support.h"

namespace rivnet {
namespace {

using test::stop_message;
using namespace test::rec;

// ---------------------------------------------------------------------------
// The screen

TEST(RecordsScreen, CarriageControl) {
    EXPECT_EQ(screen_bytes({{"(A1,10X,' Enter The Name of The Input Data Set --> ')", {"$"}}}),
              "\n" + std::string(10, ' ') + " Enter The Name of The Input Data Set --> ");
    EXPECT_EQ(screen_bytes({{"(1X,I5)", {7}}}), "\n    7");
    EXPECT_EQ(screen_bytes({{"(A)", {"0abc"}}, {"(A)", {"1def"}}, {"(A)", {"+ghi"}}, {"(A)", {" jkl  "}},
                            {"(A)", {""}}, {"(A)", {"$x"}}}),
              "\n\nabc\ndef\rghi\njkl  \n\nx");
    EXPECT_EQ(screen_bytes({{"(1X,A4)", {"\x1b[2J"}}, {"(2(/),1X,'A')", {}}}), "\n\x1b[2J\n\n\nA");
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
    const std::string want("\x14\0\0\0" "\x01\0\0\0" "\0\0\x80\x3f" "\xff\xff\xff\xff" "\x14\0\0\0"
                           "\x08\0\0\0" "\x08\0\0\0", 28);
    EXPECT_EQ(read_file(p), want);
    Units io2;
    io2.open(4, p.string(), Status::Unknown, Form::Binary);
    static const Layout L("(I5)");
    EXPECT_THROW(io2.write(4, L), std::logic_error);
}

// ---------------------------------------------------------------------------
// Files

TEST(RecordsFiles, SequentialFileEndsAfterLastRecordWritten) {
    fs::path dir = fresh_dir("seq");
    fs::path p = dir / "SCRATCH.TMP";
    write_file(p, "an earlier run left a long file here\r\nwith two records\r\n");
    static const Layout L("(4(E13.3))");
    Units io;
    io.open(2, p.string(), Status::Unknown, Form::Text);
    for (int k = 0; k < 3; ++k) {
        Writer w = io.write(2, L);
        w << static_cast<float>(k);
        w.done();
    }
    io.rewind(2);
    float v[3] = {-1, -1, -1};
    for (float& x : v) {
        Reader rd = io.read(2, L);
        rd >> x;
        rd.done();
    }
    EXPECT_EQ(v[2], 2.0f);
    io.rewind(2);
    { Writer w = io.write(2, L); w << 9.0f; w.done(); }
    io.rewind(2);
    float x = 0;
    { Reader rd = io.read(2, L); rd >> x; rd.done(); }
    EXPECT_EQ(x, 9.0f);
    { Reader rd = io.read(2, L, true); rd.done(); EXPECT_TRUE(rd.at_end()); }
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
    EXPECT_EQ(read_file(q), "one\r\n  NEW\r\n");

    // an output file opened but never written is left empty
    fs::path d = dir / "DECK.DMP";
    write_file(d, "a dump of an earlier run\r\n");
    Units io3;
    io3.open(8, d.string(), Status::Unknown, Form::Text);
    io3.close_all(false);
    EXPECT_EQ(read_file(d), "");
}

TEST(RecordsFiles, OpenAndReplace) {
    fs::path dir = fresh_dir("open");
    Units io;
    int st = 0;
    // a failed open with a status result keeps the old connection
    EXPECT_FALSE(io.open(5, (dir / "NOSUCH.DAT").string(), Status::Old, Form::Text, &st));
    EXPECT_GT(st, 0);
    EXPECT_TRUE(io.is_open(5));
    EXPECT_EQ(io.file_name(5), "");
    Exit code = Exit::Completed;
    EXPECT_EQ(stop_message([&] { io.open(19, (dir / "RIVMES.DAT").string(), Status::Old, Form::Text); }, &code),
              (dir / "RIVMES.DAT").string() + ": cannot open (No such file or directory)");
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
    EXPECT_EQ(read_file(dir / "A.OUT"), "    1\r\n");
    EXPECT_EQ(io.file_name(20), (dir / "B.OUT").string());
    // opening the same file again starts it afresh
    io.open(21, (dir / "C.OUT").string(), Status::Unknown, Form::Text, nullptr, true);
    { Writer w = io.write(21, L); w << 3; w.done(); }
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
    EXPECT_EQ(n, 1);
    io.close_all(true);
    EXPECT_EQ(read_file(dir / "B.OUT"), "    2\r\n");
}

TEST(RecordsFiles, AtomicFileReplacedOnlyByACompletedRun) {
    fs::path dir = fresh_dir("atomic");
    fs::path p = dir / "RESTART.OUT";
    static const Layout L("(I5)");
    for (bool completed : {false, true}) {
        write_file(p, "the deck of an earlier run\r\n");
        Units io;
        io.open(9, p.string(), Status::Unknown, Form::Text, nullptr, true);
        { Writer w = io.write(9, L); w << 5; w.done(); }
        const std::vector<std::string> temporaries = io.temporary_files();
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_EQ(fs::path(temporaries[0]).parent_path(), dir);
        EXPECT_TRUE(fs::exists(temporaries[0]));
        io.close_all(completed);
        EXPECT_FALSE(fs::exists(temporaries[0]));
        EXPECT_EQ(read_file(p), completed ? "    5\r\n" : "the deck of an earlier run\r\n");
    }
    Units io;
    io.open(9, p.string(), Status::Unknown, Form::Text, nullptr, true);
    { Writer w = io.write(9, L); w << 6; w.done(); }
    io.close(9);
    EXPECT_EQ(read_file(p), "    6\r\n");
}

TEST(RecordsFiles, WriteFailureIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    static const Layout L("(I5)");
    {
        Units io;
        io.open(10, "/dev/full", Status::Unknown, Form::Text);
        { Writer w = io.write(10, L); w << 1; w.done(); }
        Exit code = Exit::Completed;
        EXPECT_EQ(stop_message([&] { io.close(10); }, &code), "/dev/full: cannot write (No space left on device)");
        EXPECT_EQ(code, Exit::FileError);
    }
    {
        Units io;
        io.open(10, "/dev/full", Status::Unknown, Form::Text);
        { Writer w = io.write(10, L); w << 1; w.done(); }
        EXPECT_NE(stop_message([&] { io.close_all(true); }), "(no stop)");
        EXPECT_FALSE(io.is_open(10));
    }
    {
        Units io;  // a stopped run closes without a second stop
        io.open(10, "/dev/full", Status::Unknown, Form::Text);
        { Writer w = io.write(10, L); w << 1; w.done(); }
        EXPECT_NO_THROW(io.close_all(false));
    }
}

}  // namespace
}  // namespace rivnet
