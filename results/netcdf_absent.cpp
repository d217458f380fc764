// NetcdfFile in a build without the NetCDF library: creating a file stops
// the run with a message that says so.
#include "engine/stop.h"
#include "results/netcdf_file.h"
#include "results/netcdf_crs.h"

namespace rivnet {

struct NetcdfFile::Impl {};

NetcdfFile::NetcdfFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NetcdfFile::~NetcdfFile() = default;

std::unique_ptr<NetcdfFile> NetcdfFile::create(const NcMesh&, const NcLayout& lay) {
    stop_run(Exit::Usage, "rivnet: cannot write " + lay.path +
                              ": this rivnet was built without NetCDF (the NetCDF library, libnetcdf-dev, "
                              "was not found when it was configured)");
}
void NetcdfFile::append(double, int, std::span<const std::span<const float>>) {}
void NetcdfFile::put(std::size_t, long, std::span<const float>) {}
void NetcdfFile::sync() {}
void NetcdfFile::rewind(long) {}
void NetcdfFile::close(const NcAttrs&) {}
long NetcdfFile::pending() const { return 0; }
long NetcdfFile::records() const { return 0; }
GridMapping cf_grid_mapping(int, bool) { return {}; }   // never asked: no file is made
std::string NetcdfFile::temporary() const { return {}; }

}  // namespace rivnet
