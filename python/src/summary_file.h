// rivnet._rivnet.read_summary_file: the program's reader of the hydraulic
// summary file (tools/summary_reader.h) for the Python package, whose
// rivnet.read_summary turns its tables into numpy arrays.
#pragma once

#include <pybind11/pybind11.h>

namespace rivnet::python {

// Adds read_summary_file(path) and the FormatError it raises (a ValueError
// naming the file and the place) to the module.
void add_summary_reader(pybind11::module_& m);

}  // namespace rivnet::python
