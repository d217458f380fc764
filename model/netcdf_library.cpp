// The NetCDF library's start, shared by its readers and its writer.
#include "model/netcdf_library.h"

#if defined(RIVNET_HAVE_HDF5)
#include <hdf5.h>
#endif

namespace rivnet {

// A file whose writing failed (a full disk, a write past the file size
// limit) cannot be closed by HDF5: its close fails and leaves the file in
// the library's tables half taken apart, and the library's own clean-up at
// the end of the program then crashes on it (SIGSEGV after the run's own
// status 4). That clean-up only closes what is still open; every file this
// program completes it closes itself, and one that failed is a temporary
// that is removed. So it is turned off before the library first starts.
void library_without_exit_cleanup() {
#if defined(RIVNET_HAVE_HDF5)
    static const bool once = [] {
        (void)H5dont_atexit();
        return true;
    }();
    (void)once;
#endif
}

}  // namespace rivnet
