// The summary file's reader for Python: one call reads the file with the
// C++ reader (GIL released) and hands back its header and its blocks as
// numpy arrays, each an owning copy.
#include "python/src/summary_file.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tools/summary_reader.h"

namespace py = pybind11;

namespace rivnet::python {
namespace {

template <class T>
py::array_t<T> array(std::vector<std::size_t> shape, const std::vector<T>& values) {
    py::array_t<T> a(shape);
    if (!values.empty()) std::copy(values.begin(), values.end(), a.mutable_data());
    return a;
}

py::dict arrays_of(const summary::Summary& s) {
    const summary::Header& h = s.header;
    const std::size_t nj = h.junctions.size(), nc = h.channels.size(), nb = s.blocks.size();
    py::dict head;
    head["NJ"] = h.NJ;
    head["NC"] = h.NC;
    head["DELT"] = h.DELT;
    head["ISUMB"] = h.ISUMB;
    head["LSTCYC"] = h.LSTCYC;
    head["SUMRY"] = h.SUMRY;
    head["NODYN"] = h.NODYN;
    head["TZERO"] = h.TZERO;

    std::vector<float> clen, width, rough, surf, qcf;
    std::vector<int> jend, jchan, jcf;
    for (const summary::Channel& c : h.channels) {
        clen.push_back(c.CLEN), width.push_back(c.WIDTH), rough.push_back(c.ROUGH);
        jend.push_back(c.JEND1), jend.push_back(c.JEND2);
    }
    for (const summary::Junction& j : h.junctions) {
        surf.push_back(j.SURF);
        jchan.insert(jchan.end(), j.JCHAN, j.JCHAN + 10);
    }
    for (const summary::ConstantFlow& f : h.constant_flows) jcf.push_back(f.JCF), qcf.push_back(f.QCF);
    py::list variable;
    for (const summary::VariableFlow& f : h.variable_flows) {
        py::dict v;
        v["JVF"] = f.JVF;
        v["ITVF"] = array<int>({f.ITVF.size()}, f.ITVF);
        v["QVF"] = array<float>({f.QVF.size()}, f.QVF);
        variable.append(v);
    }
    std::vector<int> cycle;
    std::vector<float> vol, qjavg, segflo, segdep, segvel, qavg;
    for (const summary::Block& b : s.blocks) {
        cycle.push_back(b.cycle);
        for (const summary::Segment& g : b.segments) {
            vol.push_back(g.VOL), qjavg.push_back(g.QJAVG), segflo.push_back(g.SEGFLO);
            segdep.push_back(g.SEGDEP), segvel.push_back(g.SEGVEL);
        }
        qavg.insert(qavg.end(), b.QAVG.begin(), b.QAVG.end());
    }
    py::dict d;
    d["binary"] = s.binary;
    d["header"] = head;
    d["CLEN"] = array<float>({nc}, clen);
    d["WIDTH"] = array<float>({nc}, width);
    d["ROUGH"] = array<float>({nc}, rough);
    d["JEND"] = array<int>({nc, 2}, jend);
    d["SURF"] = array<float>({nj}, surf);
    d["JCHAN"] = array<int>({nj, 10}, jchan);
    d["JCF"] = array<int>({jcf.size()}, jcf);
    d["QCF"] = array<float>({qcf.size()}, qcf);
    d["variable_flows"] = variable;
    d["cycle"] = array<int>({nb}, cycle);
    for (auto [name, v] : {std::pair{"VOL", &vol}, {"QJAVG", &qjavg}, {"SEGFLO", &segflo}, {"SEGDEP", &segdep},
                           {"SEGVEL", &segvel}})
        d[name] = array<float>({nb, nj}, *v);
    d["QAVG"] = array<float>({nb, nc}, qavg);
    return d;
}

}  // namespace

void add_summary_reader(py::module_& m) {
    py::register_exception<summary::FormatError>(m, "FormatError", PyExc_ValueError);
    m.def(
        "read_summary_file",
        [](const std::string& path) {
            summary::Summary s;
            {
                py::gil_scoped_release nogil;
                s = summary::read_summary(path);
            }
            return arrays_of(s);
        },
        py::arg("path"),
        "The summary file at `path` (either form) read by the program's reader: a dict of its header and "
        "its tables as numpy arrays. Raises FormatError naming the place where the file does not follow "
        "the layout.");
}

}  // namespace rivnet::python
