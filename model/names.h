// What the outputs take from a model description's run (model/names.cpp).
#pragma once

#include "results/layout.h"

namespace rivnet {

struct Run;

// The IDs, names and stations of a model's run; empty for a card deck.
NetworkNames model_names(const Run& r);
// The model's junction coordinates (with its CRS) into `layout`; false, and
// `layout` as it was, when the model gives none (or the run is a deck's).
bool model_layout(const Run& r, NodeLayout& layout);

}  // namespace rivnet
