// What the outputs take from a model description's run (model/names.cpp).
#pragma once

#include <string>
#include <vector>

#include "results/layout.h"

namespace rivnet {

struct Run;

// The IDs, names and stations of a model's run; empty for a card deck.
NetworkNames model_names(const Run& r);
// The model's junction coordinates (with its CRS) into `layout`; false, and
// `layout` as it was, when the model gives none (or the run is a deck's).
bool model_layout(const Run& r, NodeLayout& layout);
// The junctions of a model's inflows (net input) and withdrawals (net
// withdrawal), each once, by the sum of their constants and of the signs of
// their series; added to `inflow` and `withdrawal` when not there yet.
void model_flow_junctions(const Run& r, std::vector<int>& inflow, std::vector<int>& withdrawal);
// The number of a model's inflows and withdrawals (0 for a deck).
int model_flow_count(const Run& r);
// A junction's or a channel's label: the model's ID, or its number for a deck.
std::string junction_label(const NetworkNames& names, int j);
std::string channel_label(const NetworkNames& names, int n);

}  // namespace rivnet
