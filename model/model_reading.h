// One reading of a model description (model/model.h's read_model): the TOML
// file, its junctions and channels with their IDs and internal numbers, and
// what each step of the reading leaves for the next. read_model takes the
// steps in order:
//   the network (model_network.cpp): junctions, channels and structures
//     with their IDs, the boundaries' junctions and the internal numbers,
//     the initial heads, the sections and storage tables;
//   the deck's part (deck_part.cpp): the card images of the run's deck;
//   the model's own forcing (read_forcing.cpp): its boundaries, inflows,
//     withdrawals, wind series and stations;
//   the links (model_network.cpp): structures, section channels and
//     surface junctions for the run.
// Internal to model/.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/rows.h"
#include "structures/links.h"

namespace rivnet::model_reading {

using model_rows::Reader;
using model_rows::Row;

// The card writer of the deck's part: fields that do not fit name the
// value's place.
struct Cards {
    std::string text;
    std::string line;
    std::vector<std::vector<ModelRun::CardField>> fields;   // per card line: where each field came from
    std::vector<ModelRun::CardField> line_fields;
    void place(int w, const std::string& where);
    void I(int w, long long v, const std::string& where);
    void F(int w, double v, const std::string& where);
    void blank(int w) { line += std::string(static_cast<std::size_t>(w), ' '); }
    void when(const std::vector<double>& t, const std::string& where);
    void end();
    void card(const std::string& s) {
        line = s;
        end();
    }
};

struct Junction {
    std::string id, name;
    Row row;
    int number = 0;          // internal
};

struct Channel {
    std::string id, name;
    Row row;
    int from = 0, to = 0;    // internal junction numbers
    bool structure = false;  // a [[structures]] entry: a link whose flow follows its law
};

// A [[boundaries]] entry: of the deck's forms (harmonic, fitted, table) or
// the model's, and the file index of its junction.
struct Boundary {
    Row row;
    bool deck;
    int jindex;
};

struct ModelReading {
    // Parses the file and checks its top-level keys, [run] and [network].
    ModelReading(const std::string& path, ModelRun& model);

    Reader rd;
    ModelRun& m;
    const toml::table& doc;
    const std::string& F;        // the file's name, for every place
    const toml::table& run;
    const toml::table& net;

    long long jcunit = 0;        // [run] restart_unit
    bool restart = false;        // a restart run: the network comes from the restart input
    std::vector<Junction> junctions;
    std::map<std::string, int> jpos;   // junction ID -> index in file order
    std::vector<Channel> channels;     // channels, then structures
    std::map<std::string, int> cpos;
    std::vector<Boundary> deck_b, model_b;
    int nj = 0, nc = 0;
    std::vector<int> order;      // internal number - 1 -> file index
    std::vector<std::optional<double>> head0;   // initial head by internal number
    std::map<std::string, Section> sections;
    std::shared_ptr<LinkSet> links;
    std::vector<const Section*> section_of;     // of channel n (0-based file index), or null
    std::vector<Curve> storage;                 // by internal number
    std::vector<char> is_storage;
    std::vector<std::vector<int>> jchan;        // channels entering each junction, as its card lists them
    Cards k;

    // The steps, in the order read_model takes them.
    void read_junctions_and_channels();
    void read_boundary_junctions();
    void number_the_network();
    void read_initial_heads();
    void read_sections_and_storage();
    void write_deck_part();
    void read_model_forcing();
    void assemble_links();

    // File index of junction `id`; internal numbers of a junction and a
    // channel named by ID (a restart run's junctions by number).
    int junction_index(const std::string& id, const std::string& where) const;
    int jnum(const std::string& id, const std::string& where) const;
    int cnum(const std::string& id, const std::string& where) const;
    // The head a card carries, as the deck reads it (a 32-bit real).
    double head_real(int j) const;
    // A section channel at the initial mean of its end heads: area, top
    // width, perimeter. (With wetting and drying, a channel dry at the start
    // is taken at its dry depth.)
    void section_now(std::size_t n, double& a, double& w, double& p) const;
    // The series a row's `key` table names (CSV or NetCDF). `value_key`
    // names the key that holds the column (or variable) when it is not
    // "column" ("variable" for NetCDF): a wind series has two.
    std::shared_ptr<SampledSeries> series_of(const Row& r, const std::string& key, double scale,
                                             const char* value_key = nullptr, bool scaled = true);

private:
    void write_control_cards();
    void write_network_cards();
    void write_flow_cards();
    void write_boundary_cards();
    void write_wind_cards();
};

}  // namespace rivnet::model_reading
