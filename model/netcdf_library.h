// The NetCDF library as the program's NetCDF readers and writer start it
// (model/netcdf_library.cpp; only in a build with the library).
#pragma once

namespace rivnet {

// Turns off the HDF5 library's own clean-up at the end of the program,
// once, before the library first starts (model/netcdf_library.cpp says why).
void library_without_exit_cleanup();

}  // namespace rivnet
