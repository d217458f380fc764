// rivnet._quality: the quality run from a summary file, in the Python
// process. It runs what `rivnet quality ARGS...` runs and hands back the
// exit status and what it would have written on its two streams.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "transport/from_summary.h"

namespace py = pybind11;

namespace {

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

std::string drain(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    return s;
}

py::tuple run(const std::vector<std::string>& args) {
    File out(std::tmpfile()), err(std::tmpfile());
    if (!out || !err) throw std::runtime_error("rivnet: no temporary file for the quality run's messages");
    std::vector<std::string> a = {"quality"};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    int status = 0;
    {
        py::gil_scoped_release free;
        status = rivnet::transport::quality_main(static_cast<int>(a.size()), argv.data(), out.get(), err.get());
    }
    return py::make_tuple(status, drain(out.get()), drain(err.get()));
}

}  // namespace

PYBIND11_MODULE(_quality, m) {
    m.doc() = "The quality run from a summary file (rivnet quality), in this process.";
    m.def("run", &run, py::arg("args"),
          "Runs `rivnet quality ARGS...`; returns (exit status, standard output, standard error).");
}
