// The program's version, as `rivnet --version`, the NetCDF files, the run
// report and the Python package (rivnet.__version__) give it.
#pragma once

namespace rivnet {

// The project version, with the source revision when the build knew it:
// "4.0+g1a2b3c4d5e6f" (".dirty" added when the tree had uncommitted
// changes), or "4.0" alone.
const char* version();

// The full source revision ("1a2b3c4d...", " with local changes" added when
// the tree had them), or "" when the build did not know it.
const char* source_revision();

}  // namespace rivnet
