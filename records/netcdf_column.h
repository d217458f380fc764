// What the model description reads from a NetCDF file: one series along
// time. Read beside the model's other NetCDF reader (model/netcdf_series.cpp;
// model/netcdf_readers_absent.cpp in a build without the NetCDF library),
// declared here so that the series readers need nothing of the model or the
// outputs.
#pragma once

#include <string>
#include <vector>

namespace rivnet {

bool netcdf_available();

// One series read from a NetCDF file (a model's forcing): `variable` along
// its first dimension, the time, whose coordinate variable gives the times
// (in its "units", "<unit> since <date>"), at `at` along its second
// dimension when it has one (a value of that dimension's coordinate
// variable, or of "<dim>_id", as text). Stops the run (Exit::InputError)
// with `where`, the file, the variable and the cause when it cannot.
struct NcColumn {
    std::string time_units;
    std::vector<double> time, values;
};
NcColumn read_netcdf_column(const std::string& path, const std::string& variable, const std::string& at,
                            const std::string& where);

}  // namespace rivnet
