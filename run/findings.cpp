// Printing the findings of a check: one line each, then a summary; or one
// JSON document.
#include "run/findings.h"

#include "engine/json.h"

#include <cmath>

namespace rivnet::check {

int Report::refusals() const {
    int n = 0;
    for (const Finding& f : findings) n += f.severity == Severity::Refusal;
    return n;
}

int Report::warnings() const {
    int n = 0;
    for (const Finding& f : findings) n += f.severity == Severity::Warning;
    return n;
}

std::string finding_text(const Finding& f) {
    std::string s;
    if (!f.file.empty()) {
        s = f.file;
        if (f.line > 0) s += ", line " + std::to_string(f.line);
        if (f.col1 > 0) s += ", columns " + std::to_string(f.col1) + "-" + std::to_string(f.col2);
        s += ": ";
    }
    if (f.severity == Severity::Warning) s += "warning: ";
    if (!f.field.empty()) s += f.field + ": ";
    return s + f.message;
}

void print_text(const Report& r, std::FILE* out) {
    for (const Finding& f : r.findings) std::fprintf(out, "%s\n", finding_text(f).c_str());
    if (!r.complete) std::fprintf(out, "%s: the check cannot go on: %s\n", r.deck.c_str(), r.stopped_because.c_str());
    if (!r.courant.empty()) {
        const CourantRow* top = &r.courant.front();
        for (const CourantRow& c : r.courant)
            if (c.number > top->number) top = &c;
        std::fprintf(out,
                     "%s: Courant numbers at the initial state with DELT %g s: the largest is %.2f (channel %d); "
                     "every channel stays at or below 1 with DELT up to %.1f s\n",
                     r.deck.c_str(), r.delt, top->number, top->channel, r.stable_delt);
    }
    const int n = r.refusals(), w = r.warnings();
    std::fprintf(out, "%s: %d problem%s that stop%s the run, %d warning%s%s\n", r.deck.c_str(), n, n == 1 ? "" : "s",
                 n == 1 ? "s" : "", w, w == 1 ? "" : "s",
                 n > 0 ? (r.first_matches ? "; the run stops at the first problem listed" : "") : "");
    if (!r.first_matches && !r.first_of_run.empty())
        std::fprintf(out, "%s: the run itself stops with: %s\n", r.deck.c_str(), r.first_of_run.c_str());
    if (n == 0 && r.stop_predicted)
        std::fprintf(out, "%s: the run is likely to stop at the velocity limit (see the warnings above)\n",
                     r.deck.c_str());
}

namespace {

std::string number(double v) {
    if (!std::isfinite(v)) return "null";
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

}  // namespace

void print_json(const Report& r, std::FILE* out) {
    std::fprintf(out, "{\n  \"deck\": %s,\n  \"ok\": %s,\n  \"refusals\": %d,\n  \"warnings\": %d,\n",
                 json_string(r.deck).c_str(), r.refusals() == 0 ? "true" : "false", r.refusals(), r.warnings());
    std::fprintf(out, "  \"complete\": %s,\n  \"stopped_because\": %s,\n", r.complete ? "true" : "false",
                 r.complete ? "null" : json_string(r.stopped_because).c_str());
    std::fprintf(out, "  \"run_first_problem\": %s,\n  \"first_matches_run\": %s,\n",
                 r.first_of_run.empty() ? "null" : json_string(r.first_of_run).c_str(), r.first_matches ? "true" : "false");
    std::fprintf(out, "  \"findings\": [");
    for (std::size_t i = 0; i < r.findings.size(); ++i) {
        const Finding& f = r.findings[i];
        std::fprintf(out, "%s\n    {\"severity\": \"%s\", \"file\": %s, \"line\": %s, \"columns\": ", i ? "," : "",
                     f.severity == Severity::Refusal ? "refusal" : "warning", f.file.empty() ? "null" : json_string(f.file).c_str(),
                     f.line > 0 ? std::to_string(f.line).c_str() : "null");
        if (f.col1 > 0) std::fprintf(out, "[%d, %d]", f.col1, f.col2);
        else std::fprintf(out, "null");
        std::fprintf(out, ", \"field\": %s, \"code\": %s, \"message\": %s, \"text\": %s}",
                     f.field.empty() ? "null" : json_string(f.field).c_str(), json_string(f.code).c_str(),
                     json_string(f.message).c_str(), json_string(finding_text(f)).c_str());
    }
    std::fprintf(out, "%s],\n", r.findings.empty() ? "" : "\n  ");
    std::fprintf(out, "  \"delt\": %s,\n  \"largest_stable_delt\": %s,\n  \"courant\": [",
                 r.delt > 0 ? number(r.delt).c_str() : "null", r.stable_delt > 0 ? number(r.stable_delt).c_str() : "null");
    for (std::size_t i = 0; i < r.courant.size(); ++i)
        std::fprintf(out, "%s{\"channel\": %d, \"courant\": %s}", i ? ", " : "", r.courant[i].channel,
                     number(r.courant[i].number).c_str());
    std::fprintf(out, "],\n  \"stop_predicted\": %s,\n  \"replaced_heads\": ", r.stop_predicted ? "true" : "false");
    if (r.replaced_heads.empty()) {
        std::fprintf(out, "null\n}\n");
        return;
    }
    std::fprintf(out, "[");
    for (std::size_t i = 0; i < r.replaced_heads.size(); ++i)
        std::fprintf(out, "%s%s", i ? ", " : "", number(r.replaced_heads[i]).c_str());
    std::fprintf(out, "]\n}\n");
}

}  // namespace rivnet::check
