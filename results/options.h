// What a front end asks of the data outputs (results/outputs.h): the
// command line's --netcdf, --csv, --record-every, --reference-date,
// --coordinates and --crs, the Python module's outputs. The run knows
// nothing of them; the front end attaches the recording they describe.
#pragma once

#include <string>

namespace rivnet {

// The run's data outputs; all off by default.
struct ResultOptions {
    std::string netcdf;            // NetCDF file of the recorded state ("" = none)
    std::string csv_dir;           // folder of the CSV files ("" = none)
    int record_every = 0;          // cycles between records (0 = the printout schedule)
    std::string reference_date;    // date of the deck's day 1, 00:00 ("" = a model's own, else
                                   // 2000-01-01, not in the CSV)
    std::string coordinates;       // junction coordinates, CSV junction,x,y ("" = schematic layout)
    std::string crs;               // "EPSG:n" of the coordinates ("" = not given)
    bool any() const { return !netcdf.empty() || !csv_dir.empty(); }
};

}  // namespace rivnet
