// What the outputs take from a model description's run (model/names.cpp).
#pragma once

#include <string>
#include <vector>


namespace rivnet {

struct Run;

// The IDs and names of the user's choosing (a model description; empty for
// a card deck), and its stations. Tables are 0-based (junction J at
// element J - 1).
struct StationPoint {
    std::string name;
    int junction = 0;       // at a junction (1-based), or
    int channel = 0;        // along a channel (1-based)
    double fraction = 0;    // 0 at the channel's `from` end, 1 at its `to` end
    int from = 0, to = 0;   // the channel's ends as the user gave them
    float sign = 1;         // +1 when the state's flow runs from `from` to `to`
};
struct NetworkNames {
    std::vector<std::string> junction_id, junction_name, channel_id, channel_name;
    std::vector<StationPoint> stations;
    bool empty() const { return junction_id.empty() && channel_id.empty(); }
};


// The IDs, names and stations of a model's run; empty for a card deck.
NetworkNames model_names(const Run& r);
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
