// A previous run's state in its NetCDF file (docs/outputs.md): the node IDs,
// the records' times and cycles, and the heads of one record. Built with the
// NetCDF library (model/netcdf_state.cpp); without it, reading stops the run
// with a message that says so (model/netcdf_readers_absent.cpp).
#pragma once

#include <string>
#include <vector>

namespace rivnet {

struct NcStateInfo {
    std::vector<std::string> node_ids;   // node_id, or "1".."n" when the file has none
    std::string time_units;              // the time coordinate's units ("seconds since ...")
    std::vector<double> times;           // one per record, in those units
    std::vector<int> cycles;             // one per record (empty when the file has no cycle)
};

// Reads what a file holds. Stops the run (Exit::InputError) with `where`,
// the file and the cause when it is no such file.
NcStateInfo read_netcdf_state_info(const std::string& path, const std::string& where);
// The heads of record `record` (0-based), one per node, as 32-bit reals.
// The text of string or character variable `var` of the open file `id` at
// index k ("" for any other variable): the files' IDs and names.
std::string netcdf_string_at(int id, int var, std::size_t k);

std::vector<float> read_netcdf_heads(const std::string& path, std::size_t record, const std::string& where);

}  // namespace rivnet
