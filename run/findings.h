// What a check of a deck finds: problems that would stop the run
// (refusals) and warnings, each tied to a file, a line, columns and a field
// named in words; printed as text or as JSON.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rivnet::check {

enum class Severity { Refusal, Warning };

struct Finding {
    Severity severity = Severity::Refusal;
    std::string file;   // "" when the finding concerns no one file
    int line = 0;       // 0 = no line
    int col1 = 0;       // first and last column, 0 = none
    int col2 = 0;
    std::string field;    // the field in words ("channel 5, Manning's n"), may be ""
    std::string message;  // the reason; for a refusal the run's own words
    std::string code;     // a short name of the kind of finding ("not-a-number", "courant")
};

// One channel's Courant number at the initial state.
struct CourantRow {
    int channel = 0;
    double number = 0;   // (|V| + sqrt(g depth)) DELT / length
};

struct Report {
    std::string deck;                    // the deck as named
    std::vector<Finding> findings;       // refusals in the order the run meets them, then warnings
    bool complete = true;                // false when the check could not read to the end
    std::string stopped_because;         // why it could not go on ("" when complete)
    std::string first_of_run;            // the run's own message for its first refusal ("" = none)
    bool first_matches = true;           // the check's first refusal is the run's
    double delt = 0;                     // DELT of the deck, s (0 = unknown)
    std::vector<CourantRow> courant;     // every channel whose number could be formed
    double stable_delt = 0;              // largest DELT with every number at or below 1 (0 = unknown)
    std::vector<double> replaced_heads;  // heads the run uses when the all-zero rule applies
    // The run is likely to stop at the velocity limit: a channel's Courant
    // number is above 1 at the start, or an initial velocity is at the
    // limit (exit status 1 when nothing is refused).
    bool stop_predicted = false;

    int refusals() const;
    int warnings() const;
};

// "FILE, line N, columns A-B: FIELD: MESSAGE" (a warning has "warning: "
// before the field).
std::string finding_text(const Finding& f);
void print_text(const Report& r, std::FILE* out);
void print_json(const Report& r, std::FILE* out);

}  // namespace rivnet::check
