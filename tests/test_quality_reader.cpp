// The summary readers shipped for users: the C++ reader on damaged files,
// the Python module and the rivnet-summary program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/test_quality_support.h"

namespace rivnet::test {
namespace {

using namespace test::qual;

// Each case spoils the file in one way, and the reader has to refuse it with a FormatError whose
// text names the fault. The complete summary comes from a run of one period in the text form.
TEST(QualityReader, RefusesDamagedFilesWithThePlace) {
    Rig g(2, 0, 4, 2, 4, 4);
    g.cycles(4);
    std::string text = g.file("SUMRY2.OUT");
    struct Case {
        std::string bytes;
        std::string message;
    };
    std::string starred = text;
    // A row of asterisks is what Fortran output leaves when a number is too wide for its field.
    // The ten characters replaced are columns 16 to 25 of the first record, the place the message
    // must give.
    starred.replace(starred.find("   60.0000"), 10, "**********");
    // Cutting 30 characters leaves the last record without its line end. The binary case announces
    // a record of 40 bytes (hex 28) but has only 12 in all; its explicit length of 4 keeps the
    // zero bytes, at which a plain C string would stop.
    const Case cases[] = {
        {"", "the file is empty"},
        {starred, "line 1, columns 16-25 (H1 (run), DELT): the value did not fit its field"},
        {text.substr(0, text.size() - 30), "the file ends inside this line (it has no line end)"},
        {std::string("\x28\0\0\0", 4) + std::string(8, '\0'), "record runs past the end of the file"},
    };
    for (const Case& c : cases) {
        try {
            sm::parse_summary(c.bytes, "S.OUT");
            // Reached only if the damaged bytes were accepted. It records the failure without
            // leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const sm::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The Python package (rivnet.read_summary, through the compiled module)
// reads both forms to the values the C++ reader gives, every table in its
// place.
TEST(QualityReader, PythonModuleAgrees) {
    const std::filesystem::path package = std::filesystem::path(RIVNET_EXE).parent_path() / "python";
    bool built = false;
    // With the error code a missing directory gives an empty loop instead of an exception, so
    // built stays false and the test is skipped.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(package / "rivnet", ec))
        built |= e.path().filename().string().starts_with("_rivnet");
    // The interpreter is started only if a file of the module was found, because the || stops at
    // the first true operand.
    if (!built || std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the Python module is not built";
    Rig bin(1, 0, 4, 2, 8, 16), txt(2, 0, 4, 2, 8, 16);
    bin.fine = txt.fine = true;
    bin.cycles(16);
    txt.cycles(16);
    // Puts a summary into one number per line. The Python script below must visit the values in
    // the same order, since the two texts are compared as a whole; a change to one walk needs the
    // same change in the other.
    auto canonical = [](const sm::Summary& s) {
        std::string out;
        char buf[64];
        auto num = [&](double v) {
            std::snprintf(buf, sizeof buf, "%.7g\n", v);
            out += buf;
        };
        const auto& h = s.header;
        for (double v : {double(h.NJ), double(h.NC), double(h.DELT), double(h.ISUMB), double(h.LSTCYC),
                         double(h.SUMRY), double(h.NODYN), double(h.TZERO)})
            num(v);
        for (const auto& c : h.channels)
            for (double v : {double(c.CLEN), double(c.WIDTH), double(c.ROUGH), double(c.JEND1), double(c.JEND2)}) num(v);
        for (const auto& j : h.junctions) {
            num(j.SURF);
            for (int k : j.JCHAN) num(k);
        }
        for (const auto& f : h.constant_flows) num(f.JCF), num(f.QCF);
        for (const auto& f : h.variable_flows) {
            num(f.JVF), num(f.NPVF);
            // Only the first NPVF points are printed, to match the script, which takes the count
            // from the length of the table.
            for (int i = 0; i < f.NPVF; ++i) num(f.ITVF[i]), num(f.QVF[i]);
        }
        for (const auto& b : s.blocks) {
            num(b.cycle);
            for (const auto& g : b.segments)
                for (double v : {double(g.VOL), double(g.QJAVG), double(g.SEGFLO), double(g.SEGDEP), double(g.SEGVEL)}) num(v);
            for (float q : b.QAVG) num(q);
        }
        return out;
    };
    // f32 brings each Python number back to 32 bits before it is printed, so that both sides
    // format the same value with seven digits.
    const std::string script =
        "import sys, struct\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import rivnet\n"
        "s = rivnet.read_summary(sys.argv[2])\n"
        "f32 = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]\n"
        "out = []\n"
        "num = lambda v: out.append('%.7g' % f32(float(v)))\n"
        "h = s.header\n"
        "for k in ('NJ', 'NC', 'DELT', 'ISUMB', 'LSTCYC', 'SUMRY', 'NODYN', 'TZERO'): num(h[k])\n"
        "for n in range(h['NC']):\n"
        "    for v in (s.CLEN[n], s.WIDTH[n], s.ROUGH[n], s.JEND[n, 0], s.JEND[n, 1]): num(v)\n"
        "for j in range(h['NJ']):\n"
        "    num(s.SURF[j])\n"
        "    for k in s.JCHAN[j]: num(k)\n"
        "for j, q in zip(s.JCF, s.QCF): num(j); num(q)\n"
        "for f in s.variable_flows:\n"
        "    num(f['JVF']); num(len(f['ITVF']))\n"
        "    for t, q in zip(f['ITVF'], f['QVF']): num(t); num(q)\n"
        "for b in range(len(s.cycle)):\n"
        "    num(s.cycle[b])\n"
        "    for j in range(h['NJ']):\n"
        "        for name in ('VOL', 'QJAVG', 'SEGFLO', 'SEGDEP', 'SEGVEL'): num(getattr(s, name)[b, j])\n"
        "    for q in s.QAVG[b]: num(q)\n"
        "open(sys.argv[3], 'w').write(''.join(x + '\\n' for x in out))\n";
    write_file(bin.dir / "canon.py", script);
    // Each file is compared with the C++ reading of that same file, not with the other form,
    // because the text keeps fewer digits than the binary.
    for (Rig* g : {&bin, &txt}) {
        g->file("SUMRY2.OUT");   // written out
        const auto sumfile = g->dir / "SUMRY2.OUT";
        const auto outfile = g->dir / "PY.TXT";
        const std::string cmd = "/usr/bin/python3 " + (bin.dir / "canon.py").string() + " " + package.string() + " " +
                                sumfile.string() + " " + outfile.string();
        // Stops here on failure, since PY.TXT may then be absent or incomplete and the comparison
        // would say nothing useful.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        EXPECT_EQ(read_file(outfile), canonical(sm::read_summary(sumfile.string())))
            << (g == &bin ? "binary" : "text");
    }
}

// The rivnet-summary program beside the model's executable.
TEST(QualityReader, SummaryProgramDescribesAndConverts) {
    const auto tool = std::filesystem::path(RIVNET_EXE).parent_path() / "tools" / "rivnet-summary";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "rivnet-summary not built";
    Rig g(2, 0, 4, 2, 8, 16);
    g.fine = true;
    g.cycles(16);
    const std::string text = g.file("SUMRY2.OUT");
    const auto sum = g.dir / "SUMRY2.OUT", bin = g.dir / "S.BIN", back = g.dir / "S.TXT", said = g.dir / "SAID";
    // Returns the raw status of std::system, which is good only for telling zero from nonzero.
    // Output and errors both go to SAID, which each call overwrites, so it has to be read before
    // the next one.
    auto run = [&](const std::string& args) {
        return std::system((tool.string() + " " + args + " >" + said.string() + " 2>&1").c_str());
    };
    EXPECT_EQ(run("--to-binary " + sum.string() + " " + bin.string()), 0);
    EXPECT_TRUE(sm::is_binary(read_file(bin)));
    EXPECT_EQ(run("--to-text " + bin.string() + " " + back.string()), 0);
    // Text to binary and back must lose nothing: every decimal of the first text has to survive
    // its stay as a 32-bit value.
    EXPECT_EQ(read_file(back), text);
    EXPECT_EQ(run(bin.string()), 0);
    const std::string description = read_file(said);
    EXPECT_NE(description.find("binary hydraulic summary"), std::string::npos) << description;
    EXPECT_NE(description.find("3 junctions, 3 channels"), std::string::npos) << description;
    // The 16 cycles make four blocks of NODYN 4, starting at 0, 4, 8 and 12; the range shown runs
    // to the end of the last block.
    EXPECT_NE(description.find("blocks             4, cycles 0 to 16"), std::string::npos) << description;
    EXPECT_NE(run((g.dir / "NONE").string()), 0);
    EXPECT_NE(read_file(said).find("NONE: the file cannot be opened"), std::string::npos);
    // A conversion without its file names must also fail.
    EXPECT_NE(run("--to-text"), 0);
}

}  // namespace
}  // namespace rivnet::test
