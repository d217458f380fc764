// A previous run's state read from its NetCDF file: node IDs, record times
// and cycles, and the heads of one record.
#include "model/netcdf_state.h"

#include <netcdf.h>

#include <cstring>

#include "engine/stop.h"
#include "model/netcdf_library.h"

namespace rivnet {

namespace {

struct Open {
    int id = -1;
    ~Open() {
        if (id >= 0) (void)nc_close(id);
    }
};

[[noreturn]] void fail(const std::string& where, const std::string& path, const std::string& why) {
    stop_run(Exit::InputError, "rivnet: " + where + ": " + path + ": " + why);
}

void open(Open& f, const std::string& path, const std::string& where) {
    // The library's own clean-up at exit stays off, whichever of the
    // readers and the writer starts it first.
    library_without_exit_cleanup();
    if (const int st = nc_open(path.c_str(), NC_NOWRITE, &f.id); st != NC_NOERR) {
        f.id = -1;
        fail(where, path, std::string("cannot be read as NetCDF (") + nc_strerror(st) + ")");
    }
}


// The head variable (time, node) and the lengths of its dimensions.
int head_var(int id, const std::string& path, const std::string& where, std::size_t& records, std::size_t& nodes) {
    int var = -1;
    if (nc_inq_varid(id, "head", &var) != NC_NOERR) fail(where, path, "has no variable \"head\" (a run's state)");
    int nd = 0;
    nc_inq_varndims(id, var, &nd);
    int dims[2] = {-1, -1};
    if (nd == 2) nc_inq_vardimid(id, var, dims);
    char d0[NC_MAX_NAME + 1] = {}, d1[NC_MAX_NAME + 1] = {};
    if (nd == 2) {
        nc_inq_dimname(id, dims[0], d0);
        nc_inq_dimname(id, dims[1], d1);
    }
    if (nd != 2 || std::strcmp(d0, "time") != 0 || std::strcmp(d1, "node") != 0)
        fail(where, path, "its variable \"head\" does not run along (time, node)");
    nc_inq_dimlen(id, dims[0], &records);
    nc_inq_dimlen(id, dims[1], &nodes);
    return var;
}

}  // namespace

std::string netcdf_string_at(int id, int var, std::size_t k) {
    nc_type type = 0;
    int nd = 0;
    if (nc_inq_var(id, var, nullptr, &type, &nd, nullptr, nullptr) != NC_NOERR) return {};
    if (type == NC_STRING && nd == 1) {
        char* p = nullptr;
        const std::size_t one = 1;
        if (nc_get_vara_string(id, var, &k, &one, &p) != NC_NOERR) return {};
        std::string t = p ? p : "";
        nc_free_string(1, &p);
        return t;
    }
    if (type == NC_CHAR && nd == 2) {
        int dims[2];
        nc_inq_vardimid(id, var, dims);
        std::size_t len = 0;
        nc_inq_dimlen(id, dims[1], &len);
        std::string t(len, '\0');
        const std::size_t start[2] = {k, 0}, count[2] = {1, len};
        if (nc_get_vara_text(id, var, start, count, t.data()) != NC_NOERR) return {};
        t.resize(std::strlen(t.c_str()));
        return t;
    }
    return {};
}

NcStateInfo read_netcdf_state_info(const std::string& path, const std::string& where) {
    Open f;
    open(f, path, where);
    std::size_t records = 0, nodes = 0;
    head_var(f.id, path, where, records, nodes);
    NcStateInfo out;
    int idv = -1;
    const bool ids = nc_inq_varid(f.id, "node_id", &idv) == NC_NOERR;
    for (std::size_t k = 0; k < nodes; ++k) out.node_ids.push_back(ids ? netcdf_string_at(f.id, idv, k) : std::to_string(k + 1));
    int tv = -1;
    if (nc_inq_varid(f.id, "time", &tv) != NC_NOERR) fail(where, path, "has no time coordinate");
    std::size_t ulen = 0;
    if (nc_inq_attlen(f.id, tv, "units", &ulen) != NC_NOERR) fail(where, path, "its times have no units");
    out.time_units.assign(ulen, '\0');
    nc_get_att_text(f.id, tv, "units", out.time_units.data());
    while (!out.time_units.empty() && out.time_units.back() == '\0') out.time_units.pop_back();
    out.times.resize(records);
    if (records > 0 && nc_get_var_double(f.id, tv, out.times.data()) != NC_NOERR) fail(where, path, "its times cannot be read");
    int cv = -1;
    if (nc_inq_varid(f.id, "cycle", &cv) == NC_NOERR) {
        out.cycles.resize(records);
        if (records > 0 && nc_get_var_int(f.id, cv, out.cycles.data()) != NC_NOERR)
            fail(where, path, "its cycles cannot be read");
    }
    return out;
}

std::vector<float> read_netcdf_heads(const std::string& path, std::size_t record, const std::string& where) {
    Open f;
    open(f, path, where);
    std::size_t records = 0, nodes = 0;
    const int var = head_var(f.id, path, where, records, nodes);
    if (record >= records) fail(where, path, "has no record " + std::to_string(record + 1));
    std::vector<float> h(nodes);
    const std::size_t start[2] = {record, 0}, count[2] = {1, nodes};
    if (nodes > 0 && nc_get_vara_float(f.id, var, start, count, h.data()) != NC_NOERR)
        fail(where, path, "its heads cannot be read");
    return h;
}

}  // namespace rivnet
