// rivnet-summary: look into a hydraulic summary file, or turn it into the
// other form.
//
//   rivnet-summary FILE                  a short description of the file
//   rivnet-summary --to-text IN OUT      binary (or text) summary to text
//   rivnet-summary --to-binary IN OUT    text (or binary) summary to binary
//   rivnet-summary --to-netcdf IN OUT [--reference-date D]
//                                        either form to NetCDF (docs/outputs.md)
//
// Exit status: 0 done, 1 the file could not be read or written, 64 usage.
#include <exception>
#include <iomanip>
#include <iostream>
#include <string>

#include "engine/stop.h"
#include "results/dates.h"
#include "tools/summary_convert.h"
#include "tools/summary_netcdf.h"
#include "tools/summary_netcdf_check.h"
#include "tools/summary_reader.h"

namespace {

const char* const USAGE =
    "usage: rivnet-summary FILE\n"
    "       rivnet-summary --to-text IN OUT\n"
    "       rivnet-summary --to-binary IN OUT\n"
    "       rivnet-summary --to-netcdf IN OUT [--reference-date YYYY-MM-DD[THH:MM]]\n";

int usage() {
    std::cerr << USAGE;
    return 64;
}

// --help: the usage and what each form does, on standard output.
int help() {
    std::cout << USAGE
              << "\n"
                 "Reads a hydraulic summary file (SUMRY2.OUT, binary or text form).\n"
                 "  FILE         prints its network size, cycles, quality step and block count\n"
                 "  --to-text    writes the text form (SUMRY 2) of IN to OUT\n"
                 "  --to-binary  writes the binary form (SUMRY 1) of IN to OUT\n"
                 "  --to-netcdf  writes IN as a NetCDF-4 file (CF-1.8, UGRID-1D network)\n"
                 "Exit status: 0 done, 1 the file could not be read or written, 64 usage.\n";
    return 0;
}

void describe(const std::string& path, const rivnet::summary::Summary& s) {
    const auto& h = s.header;
    std::cout << path << ": " << (s.binary ? "binary" : "text") << " hydraulic summary (SUMRY "
              << h.SUMRY << ")\n";
    std::cout << "  network            " << h.NJ << " junctions, " << h.NC << " channels, "
              << h.constant_flows.size() << " constant flows, " << h.variable_flows.size()
              << " variable flows\n";
    std::cout << std::fixed << std::setprecision(4);
    std::cout << "  hydraulic step     " << h.DELT << " s, run starting at " << std::setprecision(0)
              << h.TZERO << " s\n";
    std::cout << std::setprecision(4);
    std::cout << "  quality step       " << h.NODYN << " cycles ("
              << static_cast<double>(h.NODYN) * h.DELT / 3600.0 << " hours)\n";
    std::cout << "  summary            from cycle " << h.ISUMB << ", first summary point at cycle "
              << h.LSTCYC << "\n";
    std::cout << "  blocks             " << s.blocks.size();
    if (!s.blocks.empty()) {
        std::cout << ", cycles " << s.blocks.front().cycle << " to "
                  << static_cast<long long>(s.blocks.back().cycle) + h.NODYN;
    }
    std::cout << "\n";
}

// --to-netcdf IN OUT [--reference-date D]
int to_netcdf(int argc, char** argv) {
    namespace sm = rivnet::summary;
    if (argc != 4 && !(argc == 6 && std::string(argv[4]) == "--reference-date")) return usage();
    rivnet::ReferenceDate date;
    if (argc == 6) {
        const auto d = rivnet::parse_reference_date(argv[5]);
        if (!d) {
            std::cerr << "rivnet-summary: --reference-date \"" << argv[5]
                      << "\" is not a date YYYY-MM-DD or YYYY-MM-DDTHH:MM\n";
            return 64;
        }
        date = *d;
    }
    if (!rivnet::netcdf_available()) {
        std::cerr << "rivnet-summary: --to-netcdf: this build has no NetCDF (libnetcdf-dev was not found "
                     "when it was configured)\n";
        return 64;
    }
    const sm::Summary s = sm::read_summary(argv[2]);
    sm::check_for_netcdf(s, argv[2]);
    sm::write_summary_netcdf(s, argv[3], rivnet::cf_reference(date));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    namespace sm = rivnet::summary;
    try {
        if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) return help();
        if (argc >= 2 && std::string(argv[1]) == "--to-netcdf") return to_netcdf(argc, argv);
        if (argc == 2 && argv[1][0] != '-') {
            describe(argv[1], sm::read_summary(argv[1]));
            return 0;
        }
        if (argc == 4) {
            const std::string opt = argv[1];
            if (opt != "--to-text" && opt != "--to-binary") return usage();
            const sm::Summary s = sm::read_summary(argv[2]);
            sm::write_summary_file(s, argv[3], opt == "--to-binary");
            return 0;
        }
        return usage();
    } catch (const sm::FormatError& e) {
        std::cerr << "rivnet-summary: " << e.what() << "\n";
        return 1;
    } catch (const rivnet::RunStop& e) {
        std::cerr << "rivnet-summary: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {   // one line, never an abort
        std::cerr << "rivnet-summary: cannot read or write the file (" << e.what() << ")\n";
        return 1;
    }
}
