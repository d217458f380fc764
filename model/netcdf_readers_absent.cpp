// The model's NetCDF readers (a previous run's state, a series along time) in
// a build without the NetCDF library: reading stops the run with a message
// that says so.
#include "engine/stop.h"
#include "model/netcdf_state.h"
#include "records/netcdf_column.h"

namespace rivnet {

namespace {
[[noreturn]] void without(const std::string& path, const std::string& where) {
    stop_run(Exit::InputError, "rivnet: " + where + ": cannot read " + path +
                                   ": this rivnet was built without NetCDF (the NetCDF library, libnetcdf-dev, "
                                   "was not found when it was configured)");
}
}  // namespace

bool netcdf_available() { return false; }

NcColumn read_netcdf_column(const std::string& path, const std::string&, const std::string&, const std::string& where) {
    without(path, where);
}

NcStateInfo read_netcdf_state_info(const std::string& path, const std::string& where) { without(path, where); }
std::vector<float> read_netcdf_heads(const std::string& path, std::size_t, const std::string& where) {
    without(path, where);
}

}  // namespace rivnet
