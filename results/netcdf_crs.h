// The CF grid mapping of an EPSG code, for the NetCDF file's "crs"
// variable: epsg_code, crs_wkt (OGC WKT 2) and, for the common methods,
// grid_mapping_name with its parameters and the ellipsoid, all taken from
// the PROJ database. Methods without a CF name (e.g. Pseudo-Mercator) get
// crs_wkt and epsg_code only, which GDAL and QGIS read.
//
// Without PROJ in the build only epsg_code (and, for a geographic code,
// grid_mapping_name latitude_longitude) is written.
#pragma once

#include <string>

#include "results/netcdf_file.h"

namespace rivnet {

struct GridMapping {
    NcAttrs attrs;             // of the crs variable
    std::string axis_units;    // UDUNITS name of the projected axes ("m", "ft", "US_survey_foot")
};

// Stops the run (Exit::InputError) when PROJ knows no CRS of that code.
GridMapping cf_grid_mapping(int epsg, bool geographic);

}  // namespace rivnet
