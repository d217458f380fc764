// Records: the compiled layout interpreter writing the continuation row of
// the hydraulic conditions report, against snprintf writing the same text.
//
//     records_bench DIR [records]
//
// Both write `records` rows (10^6 by default) to a file in DIR; the timed
// span includes closing the file. Output, one line: records, interpreter
// seconds, snprintf seconds, interpreter records/s, snprintf records/s, the
// ratio of the two throughputs (interpreter / snprintf), and whether the two
// files hold the same bytes.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records/layout.h"
#include "records/units.h"

namespace {

struct Row {
    int n;
    float u, f, a1, a2, a3, a4;
};

std::vector<Row> rows() {
    std::vector<Row> v(1024);
    for (int i = 0; i < 1024; ++i) {
        const double x = i;
        v[i] = Row{1 + i % 200,
                   static_cast<float>(2.5 * std::sin(0.37 * x)),
                   static_cast<float>(4000.0 * std::cos(0.11 * x)),
                   static_cast<float>(3.0e-5 * std::sin(0.7 * x)),
                   static_cast<float>(-2.0e-4 * std::cos(0.3 * x) * std::cos(0.3 * x)),
                   static_cast<float>(1.5e-3 * std::sin(1.3 * x)),
                   static_cast<float>(7.0e-7 * std::cos(0.9 * x))};
    }
    return v;
}

// An E10.4 field: a zero before the point when it fits, the mantissa's first
// significant digit after the point, a signed two-digit exponent.
void e10_4(char* out, float v) {
    if (v == 0.0f) {
        std::memcpy(out, "0.0000E+00", 11);
        return;
    }
    char b[32];
    std::snprintf(b, sizeof b, "%.3E", static_cast<double>(v));   // [-]d.dddE[+-]xx
    const char* p = b;
    const bool neg = *p == '-';
    if (neg) ++p;
    const int e = std::atoi(p + 6) + 1;
    std::snprintf(out, 11, "%s.%c%c%c%cE%c%02d", neg ? "-" : "0", p[0], p[2], p[3], p[4],
                  e < 0 ? '-' : '+', e < 0 ? -e : e);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: records_bench DIR [records]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long count = argc > 2 ? std::atol(argv[2]) : 1000000L;
    const std::vector<Row> data = rows();
    const std::string f_layout = dir + "/RECORDS.LAY";
    const std::string f_printf = dir + "/RECORDS.PRF";

    static const rivnet::Layout L("(38X,I3,7X,F7.3,2X,F9.1,3X,E10.4,3X,E10.4,3X,E10.4,3X,E10.4)");
    double t_layout = 0;
    {
        rivnet::Units io;
        const auto t0 = std::chrono::steady_clock::now();
        io.open(30, f_layout, rivnet::Status::Unknown, rivnet::Form::Text);
        for (long i = 0; i < count; ++i) {
            const Row& r = data[i & 1023];
            rivnet::Writer w = io.write(30, L);
            w << r.n << r.u << r.f << r.a1 << r.a2 << r.a3 << r.a4;
            w.done();
        }
        io.close(30);
        t_layout = seconds_since(t0);
    }

    double t_printf = 0;
    {
        const auto t0 = std::chrono::steady_clock::now();
        std::FILE* out = std::fopen(f_printf.c_str(), "wb");
        if (!out) {
            std::fprintf(stderr, "records_bench: cannot write %s\n", f_printf.c_str());
            return 2;
        }
        char line[160], e1[11], e2[11], e3[11], e4[11];
        for (long i = 0; i < count; ++i) {
            const Row& r = data[i & 1023];
            e10_4(e1, r.a1);
            e10_4(e2, r.a2);
            e10_4(e3, r.a3);
            e10_4(e4, r.a4);
            const int len = std::snprintf(line, sizeof line, "%41d%14.3f%11.1f%13s%13s%13s%13s\r\n",
                                          r.n, static_cast<double>(r.u), static_cast<double>(r.f),
                                          e1, e2, e3, e4);
            std::fwrite(line, 1, static_cast<std::size_t>(len), out);
        }
        std::fclose(out);
        t_printf = seconds_since(t0);
    }

    const std::string a = slurp(f_layout), b = slurp(f_printf);
    const bool same = a == b;
    if (!same) {
        // Show the first line that differs, for the reader of the table.
        std::size_t k = 0;
        while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
        const std::size_t la = a.rfind('\n', k) == std::string::npos ? 0 : a.rfind('\n', k) + 1;
        std::fprintf(stderr, "records_bench: first difference at byte %zu\n  layout : %s\n  printf : %s\n", k,
                     a.substr(la, a.find('\r', la) - la).c_str(), b.substr(la, b.find('\r', la) - la).c_str());
    }
    std::remove(f_layout.c_str());
    std::remove(f_printf.c_str());
    const double rps_layout = count / t_layout, rps_printf = count / t_printf;
    std::printf("%ld %.6f %.6f %.0f %.0f %.3f %s\n", count, t_layout, t_printf, rps_layout, rps_printf,
                rps_layout / rps_printf, same ? "same" : "DIFFERENT");
    return 0;
}
