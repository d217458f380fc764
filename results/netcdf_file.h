// A NetCDF-4 file of a network's time series (CF-1.8, UGRID-1.0 network
// topology): junctions are the mesh's nodes, channels its edges.
//
// The time dimension is unlimited and every series is a 32-bit float
// variable (time, node) or (time, edge), chunked along time and deflated.
// Records are buffered and reach the file a whole chunk at a time;
// The file is written as a temporary beside the one named
// ("NAME.XXXXXXXX.tmp", records/atomic_file.h) and renamed into place by
// close(): the named file is always a complete one. sync() makes everything
// appended so far readable in the temporary by another process. close()
// adds the closing attributes.
//
// Built only when the NetCDF library was found (netcdf_available()); in a
// build without it, NetcdfFile::create stops with a message saying so.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "records/netcdf_column.h"
#include "results/layout.h"

namespace rivnet {

struct NcAttr {
    std::string name;
    std::variant<std::string, double, int, std::vector<double>> value;
};
using NcAttrs = std::vector<NcAttr>;

enum class NcWhere { Node, Edge, Station };   // Station: along the mesh's stations

struct NcStatic {      // a variable of the network, not of time
    std::string name;
    NcWhere where;
    NcAttrs attrs;
    std::vector<float> values;
};

struct NcSeries {      // a float variable along time
    std::string name;
    NcWhere where;
    NcAttrs attrs;
};

struct NcMesh {
    int nodes = 0, edges = 0;
    std::vector<std::pair<int, int>> ends;   // edge N's nodes (1-based junction numbers)
    NodeLayout layout;
    NetworkNames names;                      // node and edge IDs and names, stations (when given)
    int root = 1;                            // chainage origin of a schematic layout
};

struct NcLayout {      // what create() needs besides the mesh
    std::string path;
    std::string time_units;                  // "seconds since YYYY-MM-DD HH:MM:SS"
    std::string time_long_name = "model time";
    std::string cycle_long_name = "cycle number";
    NcAttrs global;
    std::vector<NcStatic> statics;
    std::vector<NcSeries> series;
};

class NetcdfFile {
public:
    // Creates the file (to replace the named one at close()) and writes its definitions; stops the
    // run (Exit::FileError) when it cannot.
    static std::unique_ptr<NetcdfFile> create(const NcMesh& mesh, const NcLayout& layout);
    ~NetcdfFile();

    // One record: `values[k]` is series k of the layout, one value per node
    // or edge.
    void append(double time, int cycle, std::span<const std::span<const float>> values);
    void sync();
    // Records appended but not yet in the file (less than a chunk's worth).
    long pending() const;
    // Keeps the first `records` records only (a restore went back): later
    // appends take the places of the records forgotten, and a file left
    // with more records than it keeps is written anew at close().
    void rewind(long records);
    // Adds (or replaces) global attributes, then closes the file.
    void close(const NcAttrs& closing);
    long records() const;
    // The file being written ("NAME.XXXXXXXX.tmp" beside it) until close().
    std::string temporary() const;

    struct Impl;

private:
    explicit NetcdfFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace rivnet
