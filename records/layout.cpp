// Placeholder until the layout compiler is built.
#include "records/layout.h"

namespace rivnet {
Layout::Layout(std::string_view text) : text_(text) {}
std::string Layout::descriptor(int) const { return {}; }
}  // namespace rivnet
