// Reading the links of a model description that are not plain channels:
// [[structures]], [[sections]] (and a channel's `section`), a junction's
// `storage` table, and [run] wetting_drying. Every refusal names the file and
// the TOML line, or the CSV row and column.
#pragma once

#include <map>
#include <string>

#include "model/rows.h"
#include "structures/links.h"

namespace rivnet::model_rows {

// The [[sections]] of the model, by ID.
std::map<std::string, Section> read_sections(Reader& rd, const toml::table& doc);

// A junction's `storage`: rows [elevation, area] or a CSV file (columns
// elevation, area); elevations strictly increasing, areas positive.
Curve read_storage(Reader& rd, const Row& junction);

// One [[structures]] entry between junctions `from` and `to` (internal
// numbers); `bed` is the bed level next to it when the model gives one
// (NaN otherwise).
Structure read_structure(const Row& r, int from, int to, double bed);

// A gate's openings or a pump's flows from a series (st.series): each
// sample 0 or more.
void check_structure_series(const Row& r, const Structure& st);

// [run] wetting_drying (true / false), dry_depth, wet_depth.
void read_wetting_drying(const std::string& file, const toml::table& run, LinkSet& k);

}  // namespace rivnet::model_rows
