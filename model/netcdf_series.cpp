// One series read from a NetCDF file along its time (a model's forcing).
#include <netcdf.h>

#include <cstdio>
#include <string>

#include "engine/stop.h"
#include "model/netcdf_library.h"
#include "model/netcdf_state.h"
#include "records/netcdf_column.h"

namespace rivnet {

bool netcdf_available() { return true; }

namespace {

// A file opened for reading, closed on every path.
struct ReadFile {
    int id = -1;
    ~ReadFile() {
        if (id >= 0) (void)nc_close(id);
    }
};

// Text of variable `var` at index k (a string, characters or a number).
std::string text_at(int id, int var, std::size_t k) {
    nc_type type = 0;
    int nd = 0;
    if (nc_inq_var(id, var, nullptr, &type, &nd, nullptr, nullptr) != NC_NOERR) return {};
    if ((type == NC_STRING && nd == 1) || (type == NC_CHAR && nd == 2)) return netcdf_string_at(id, var, k);
    if (nd == 1) {
        double v = 0;
        if (nc_get_var1_double(id, var, &k, &v) != NC_NOERR) return {};
        char b[32];
        std::snprintf(b, sizeof b, "%.17g", v);
        return b;
    }
    return {};
}

}  // namespace

NcColumn read_netcdf_column(const std::string& path, const std::string& variable, const std::string& at,
                            const std::string& where) {
    library_without_exit_cleanup();
    const std::string head = "rivnet: " + where + ": " + path;
    auto fail = [&](const std::string& why) -> void { stop_run(Exit::InputError, head + ": " + why); };
    ReadFile f;
    if (const int st = nc_open(path.c_str(), NC_NOWRITE, &f.id); st != NC_NOERR) {
        f.id = -1;
        fail(std::string("cannot be read as NetCDF (") + nc_strerror(st) + ")");
    }
    int var = -1;
    if (nc_inq_varid(f.id, variable.c_str(), &var) != NC_NOERR) fail("has no variable \"" + variable + "\"");
    int nd = 0;
    nc_inq_varndims(f.id, var, &nd);
    if (nd < 1 || nd > 2) fail("the variable \"" + variable + "\" has " + std::to_string(nd) + " dimensions; a series has 1 (time) or 2 (time and a place)");
    int dims[2] = {-1, -1};
    nc_inq_vardimid(f.id, var, dims);
    char dname[NC_MAX_NAME + 1] = {};
    nc_inq_dimname(f.id, dims[0], dname);
    std::size_t n = 0;
    nc_inq_dimlen(f.id, dims[0], &n);
    int tvar = -1;
    if (nc_inq_varid(f.id, dname, &tvar) != NC_NOERR) fail("its dimension \"" + std::string(dname) + "\" has no coordinate variable of times");
    NcColumn out;
    std::size_t ulen = 0;
    if (nc_inq_attlen(f.id, tvar, "units", &ulen) != NC_NOERR) fail("the times \"" + std::string(dname) + "\" have no units");
    out.time_units.assign(ulen, '\0');
    nc_get_att_text(f.id, tvar, "units", out.time_units.data());
    out.time.resize(n);
    out.values.resize(n);
    if (n > 0 && nc_get_var_double(f.id, tvar, out.time.data()) != NC_NOERR) fail("its times cannot be read");
    std::size_t pick = 0;
    if (nd == 2) {
        char pname[NC_MAX_NAME + 1] = {};
        nc_inq_dimname(f.id, dims[1], pname);
        std::size_t m = 0;
        nc_inq_dimlen(f.id, dims[1], &m);
        if (at.empty())
            fail("the variable \"" + variable + "\" runs along \"" + pname + "\" too; say at which one (at = ...)");
        int cvar = -1;
        if (nc_inq_varid(f.id, pname, &cvar) != NC_NOERR &&
            nc_inq_varid(f.id, (std::string(pname) + "_id").c_str(), &cvar) != NC_NOERR)
            fail("its dimension \"" + std::string(pname) + "\" has no coordinate variable to find \"" + at + "\" in");
        bool found = false;
        for (std::size_t k = 0; k < m && !found; ++k)
            if (text_at(f.id, cvar, k) == at) {
                pick = k;
                found = true;
            }
        if (!found) fail("\"" + at + "\" is not one of its " + std::string(pname) + " (" + std::to_string(m) + " of them)");
    } else if (!at.empty()) {
        fail("the variable \"" + variable + "\" runs along the time alone; at = \"" + at + "\" has nothing to choose");
    }
    if (n > 0) {
        const std::size_t start[2] = {0, pick}, count[2] = {n, 1};
        if (nc_get_vara_double(f.id, var, start, count, out.values.data()) != NC_NOERR)
            fail("the values of \"" + variable + "\" cannot be read");
    }
    return out;
}

}  // namespace rivnet
