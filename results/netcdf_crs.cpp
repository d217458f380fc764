// cf_grid_mapping through the PROJ C API (when the build found PROJ).
#include "results/netcdf_crs.h"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "engine/stop.h"

#ifdef RIVNET_HAVE_PROJ
#include <proj.h>
#endif

namespace rivnet {

#ifndef RIVNET_HAVE_PROJ

GridMapping cf_grid_mapping(int epsg, bool geographic) {
    GridMapping g;
    g.attrs.push_back({"epsg_code", "EPSG:" + std::to_string(epsg)});
    if (geographic) g.attrs.push_back({"grid_mapping_name", std::string("latitude_longitude")});
    g.axis_units = "m";
    return g;
}

#else

namespace {

constexpr double PI = 3.14159265358979323846;

struct Ctx {
    PJ_CONTEXT* c = proj_context_create();
    ~Ctx() { proj_context_destroy(c); }
};
struct Obj {
    PJ* p;
    explicit Obj(PJ* q) : p(q) {}
    ~Obj() {
        if (p) proj_destroy(p);
    }
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
};

// EPSG method code -> CF grid_mapping_name and EPSG parameter code -> CF
// attribute. Standard parallels (8823, 8824; 8832) gather into one
// attribute of one or two values.
struct Method {
    const char* cf;
    std::map<int, const char*> params;
};
const std::map<int, Method>& methods() {
    static const std::map<int, Method> m = {
        {9807, {"transverse_mercator", {{8801, "latitude_of_projection_origin"},
                                        {8802, "longitude_of_central_meridian"},
                                        {8805, "scale_factor_at_central_meridian"},
                                        {8806, "false_easting"}, {8807, "false_northing"}}}},
        {9802, {"lambert_conformal_conic", {{8821, "latitude_of_projection_origin"},
                                            {8822, "longitude_of_central_meridian"},
                                            {8823, "standard_parallel"}, {8824, "standard_parallel"},
                                            {8826, "false_easting"}, {8827, "false_northing"}}}},
        {9822, {"albers_conical_equal_area", {{8821, "latitude_of_projection_origin"},
                                              {8822, "longitude_of_central_meridian"},
                                              {8823, "standard_parallel"}, {8824, "standard_parallel"},
                                              {8826, "false_easting"}, {8827, "false_northing"}}}},
        {9804, {"mercator", {{8802, "longitude_of_projection_origin"},
                             {8805, "scale_factor_at_projection_origin"},
                             {8806, "false_easting"}, {8807, "false_northing"}}}},
        {9805, {"mercator", {{8823, "standard_parallel"}, {8802, "longitude_of_projection_origin"},
                             {8806, "false_easting"}, {8807, "false_northing"}}}},
        {9820, {"lambert_azimuthal_equal_area", {{8801, "latitude_of_projection_origin"},
                                                 {8802, "longitude_of_projection_origin"},
                                                 {8806, "false_easting"}, {8807, "false_northing"}}}},
        {9810, {"polar_stereographic", {{8801, "latitude_of_projection_origin"},
                                        {8802, "straight_vertical_longitude_from_pole"},
                                        {8805, "scale_factor_at_projection_origin"},
                                        {8806, "false_easting"}, {8807, "false_northing"}}}},
        {9829, {"polar_stereographic", {{8832, "standard_parallel"},
                                        {8833, "straight_vertical_longitude_from_pole"},
                                        {8806, "false_easting"}, {8807, "false_northing"}}}},
    };
    return m;
}

std::string udunits(const char* name, double to_metre) {
    const std::string n = name ? name : "";
    if (std::abs(to_metre - 1.0) < 1e-12) return "m";
    if (n == "US survey foot") return "US_survey_foot";
    if (n == "foot") return "ft";
    if (n == "kilometre") return "km";
    return std::to_string(to_metre) + " m";
}

}  // namespace

GridMapping cf_grid_mapping(int epsg, bool geographic) {
    (void)geographic;
    Ctx ctx;
    proj_log_level(ctx.c, PJ_LOG_NONE);
    const std::string code = std::to_string(epsg);
    Obj crs(proj_create_from_database(ctx.c, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    if (!crs.p)
        stop_run(Exit::InputError, "rivnet: --crs EPSG:" + code +
                                       ": no coordinate reference system of that code in the PROJ database");
    GridMapping g;
    NcAttrs& a = g.attrs;
    const PJ_TYPE type = proj_get_type(crs.p);
    const bool projected = type == PJ_TYPE_PROJECTED_CRS;
    const bool geographic2d = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
    std::string name = proj_get_name(crs.p) ? proj_get_name(crs.p) : "";
    g.axis_units = geographic2d ? "degrees" : "m";

    if (projected) {
        Obj conv(proj_crs_get_coordoperation(ctx.c, crs.p));
        const char* mname = nullptr;
        const char* mauth = nullptr;
        const char* mcode = nullptr;
        if (conv.p && proj_coordoperation_get_method_info(ctx.c, conv.p, &mname, &mauth, &mcode) && mcode) {
            const auto it = methods().find(std::atoi(mcode));
            if (it != methods().end()) {
                a.push_back({"grid_mapping_name", std::string(it->second.cf)});
                std::vector<double> parallels;
                const int n = proj_coordoperation_get_param_count(ctx.c, conv.p);
                for (int i = 0; i < n; ++i) {
                    const char *pname, *pauth, *pcode, *vs, *uname, *uauth, *ucode, *ucat;
                    double value = 0, factor = 1;
                    if (!proj_coordoperation_get_param(ctx.c, conv.p, i, &pname, &pauth, &pcode, &value, &vs,
                                                       &factor, &uname, &uauth, &ucode, &ucat) || !pcode)
                        continue;
                    const auto p = it->second.params.find(std::atoi(pcode));
                    if (p == it->second.params.end()) continue;
                    const std::string cat = ucat ? ucat : "";
                    double v = value;
                    if (cat == "angular") v = value * factor * 180.0 / PI;
                    else if (cat == "linear") v = value * factor;
                    if (std::string(p->second) == "standard_parallel") parallels.push_back(v);
                    else a.push_back({p->second, v});
                }
                if (!parallels.empty()) a.push_back({"standard_parallel", parallels});
                if (it->first == 9829 && !parallels.empty())
                    a.push_back({"latitude_of_projection_origin", parallels[0] < 0 ? -90.0 : 90.0});
            }
        }
        Obj cs(proj_crs_get_coordinate_system(ctx.c, crs.p));
        const char *aname, *aabbr, *adir, *uname, *uauth, *ucode;
        double to_metre = 1;
        if (cs.p && proj_cs_get_axis_info(ctx.c, cs.p, 0, &aname, &aabbr, &adir, &to_metre, &uname, &uauth, &ucode))
            g.axis_units = udunits(uname, to_metre);
        a.push_back({"projected_crs_name", name});
    } else if (geographic2d) {
        a.push_back({"grid_mapping_name", std::string("latitude_longitude")});
    }

    Obj geo(proj_crs_get_geodetic_crs(ctx.c, crs.p));
    if (geo.p) {
        if (projected && proj_get_name(geo.p)) a.push_back({"geographic_crs_name", std::string(proj_get_name(geo.p))});
        if (!projected) a.push_back({"geographic_crs_name", name});
        Obj datum(proj_crs_get_datum_forced(ctx.c, geo.p));
        if (datum.p && proj_get_name(datum.p)) a.push_back({"horizontal_datum_name", std::string(proj_get_name(datum.p))});
        Obj ell(proj_get_ellipsoid(ctx.c, geo.p));
        double major = 0, minor = 0, invf = 0;
        int computed = 0;
        if (ell.p && proj_ellipsoid_get_parameters(ctx.c, ell.p, &major, &minor, &computed, &invf)) {
            if (proj_get_name(ell.p)) a.push_back({"reference_ellipsoid_name", std::string(proj_get_name(ell.p))});
            a.push_back({"semi_major_axis", major});
            if (invf > 0) a.push_back({"inverse_flattening", invf});
            else a.push_back({"semi_minor_axis", minor});
        }
        Obj pm(proj_get_prime_meridian(ctx.c, geo.p));
        double lon = 0, factor = 1;
        const char* uname = nullptr;
        if (pm.p && proj_prime_meridian_get_parameters(ctx.c, pm.p, &lon, &factor, &uname)) {
            if (proj_get_name(pm.p)) a.push_back({"prime_meridian_name", std::string(proj_get_name(pm.p))});
            a.push_back({"longitude_of_prime_meridian", lon * factor * 180.0 / PI});
        }
    }
    a.push_back({"epsg_code", "EPSG:" + code});
    const char* wkt = proj_as_wkt(ctx.c, crs.p, PJ_WKT2_2019, nullptr);
    if (wkt) a.push_back({"crs_wkt", std::string(wkt)});
    return g;
}

#endif

}  // namespace rivnet
