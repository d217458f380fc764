// `rivnet check`: the check's own reading of the deck, confirmed by the
// run's reader, then the warnings, printed as text or JSON.
//
// The run's reader (the model routine's input half and the set-up's
// refusals) is run in-process on the deck, its listing going to a temporary
// folder, to get the run's first refusal exactly; the check's own first
// refusal must be the same one. Should they ever differ, the run's wins and
// is listed first.
#include <optional>

#include "model/model.h"
#include "check/check.h"

#include <charconv>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "api/run_files.h"
#include "check/advice.h"
#include "check/reader.h"
#include "engine/deck_stream.h"
#include "run/run.h"
#include "hydraulics/hydraulics.h"

namespace rivnet::check {

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: rivnet check [--json] [--strict] [--restart-from FILE] [--max-junctions N] [--max-channels M] DECK\n"
    "       rivnet check [--json] [--strict] MODEL.toml\n"
    "\n"
    "Reads DECK (and, for a restart deck, its restart input) without running the\n"
    "model, and lists every problem that would stop the run, each with its file,\n"
    "line, columns and field, then warnings: the Courant number of every channel\n"
    "and the largest stable DELT, channel lists that disagree with the channel\n"
    "ends, parts of the network nothing drives, parallel channels, NCYC against\n"
    "the ending time, initial heads the run replaces, implausible values.\n"
    "\n"
    "  --json               the same findings as one JSON document\n"
    "  --strict             as the run's --strict: channel lists that disagree with\n"
    "                       the channel ends are problems that stop the run\n"
    "  --restart-from FILE  restart input of a restart deck (default RESTART.INP)\n"
    "  --max-junctions N, --max-channels M\n"
    "                       the capacity of the run (default 200 each); they may\n"
    "                       also come before \"check\". A model description\n"
    "                       (MODEL.toml) needs none: its network sets them\n"
    "  -h, --help           show this text\n"
    "\n"
    "Exit status: 0 nothing would stop the run (warnings allowed); 1 the deck is\n"
    "read, but the run is likely to stop at the velocity limit (a Courant number\n"
    "above 1 at the start, an initial velocity at the limit); 2 something would\n"
    "stop it; 64 bad command line. The deck format: docs/deck-format.md.\n";

// The run's reader on the deck: its first stop message, "" when it reads the
// deck and sets the run up without one. A deck read once as a stream is
// given as `text`. The run's listing goes to the null device: the check
// makes no file, so a check that is killed leaves nothing behind.
// A restart input read once as a stream is given as `restart_text`.
std::string first_stop_of_run(const std::string& deck, const std::string* text, const std::string& restart_from,
                              const std::string* restart_text, const CheckOptions& opt, StartStability& start) {
    std::string message;
    try {
        auto run = std::make_unique<Run>();
        Run& r = *run;
        r.opt.quiet = true;
        r.opt.restart_from = restart_from;
        if (restart_text)
            r.io.provide_text(restart_from.empty() ? r.fixed_file("RESTART.INP") : restart_from, *restart_text);
        r.opt.max_junctions = opt.max_junctions;
        r.opt.max_channels = opt.max_channels;
        r.opt.strict = opt.strict;
        r.opt.warnings = nullptr;   // the check lists the warnings itself
        r.io.set_quiet(true);
        try {
            if (is_model_path(deck)) open_model(r, deck);
            else if (text) r.io.open_text(U_DECK, deck, *text);
            else r.io.open(U_DECK, deck, Status::Old, Form::Text);
            r.io.open(U_LISTING, "/dev/null", Status::Unknown, Form::Text);
            set_up(r);   // the deck, the boundary and wind groups, the set-up's refusals
            start = r.start_stability;
        } catch (const RunStop& e) {
            message = e.what();
        }
        try { r.io.close_all(false); } catch (...) {}
    } catch (const std::exception& e) {
        message = std::string("rivnet: internal error: ") + e.what();
    }
    return message;
}

// Splits a stop message "FILE, line N[, columns A-B (DESC)]: REASON".
struct Located {
    std::string file;
    int line = 0;
    std::string reason;
};

Located locate(const std::string& msg) {
    Located l;
    l.reason = msg;
    const std::size_t at = msg.find(", line ");
    if (at == std::string::npos) return l;
    std::size_t p = at + 7;
    std::size_t q = p;
    while (q < msg.size() && msg[q] >= '0' && msg[q] <= '9') ++q;
    if (q == p) return l;
    std::size_t rest;
    if (msg.compare(q, 2, ": ") == 0) {
        rest = q + 2;
    } else if (msg.compare(q, 10, ", columns ") == 0) {
        const std::size_t close = msg.find("): ", q);
        if (close == std::string::npos) return l;
        rest = close + 3;
    } else {
        return l;
    }
    l.file = msg.substr(0, at);
    l.line = std::stoi(msg.substr(p, q - p));
    l.reason = msg.substr(rest);
    return l;
}

bool same_problem(const Finding& f, const Located& run) {
    // A refusal of the network as a whole names the deck only: "FILE: REASON".
    if (run.line == 0 && f.line == 0 && !f.file.empty() && f.file + ": " + f.message == run.reason)
        return true;
    if (f.message != run.reason) return false;
    return run.line == 0 || (f.line == run.line && f.file == run.file);
}

// The driver refuses a deck whose listing or dump would replace it.
void refuse_self_overwrite(Report& rep, const std::string& deck) {
    const fs::path p(deck);
    const std::string name = p.filename().string();
    const std::size_t dot = name.find('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (dot == std::string::npos)
        while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    std::error_code ec;
    for (const char* ext : {".OUT", ".DMP"}) {
        const fs::path out = p.parent_path() / (stem + ext);
        if (fs::exists(out, ec) && fs::equivalent(p, out, ec)) {
            rep.findings.insert(rep.findings.begin(),
                                {Severity::Refusal, "", 0, 0, 0, "",
                                 "rivnet: the listing or dump file of the input data set " + deck +
                                     " would overwrite it; give the input data set another extension",
                                 "self-overwrite"});
            return;
        }
    }
}

}  // namespace

// A model's findings from `from` on: the place in the model (the TOML
// line, or the CSV row) instead of the generated card's line and columns,
// and its junctions and channels by their IDs.
static void name_model_places(Report& rep, const ModelRun& m, std::size_t from) {
    for (std::size_t k = from; k < rep.findings.size(); ++k) {
        Finding& f = rep.findings[k];
        std::string file;
        int line = 0;
        if (f.file == m.path && f.line > 0 && model_card_place(m, f.line, f.col1, file, line)) {
            f.file = file;
            f.line = line;
            f.col1 = f.col2 = 0;
        }
        f.field = model_ids(m, f.field);
        f.message = model_ids(m, f.message);
    }
}

bool is_stop_message_of(const Finding& f, const std::string& stop_message) {
    return same_problem(f, locate(stop_message));
}

Report check_deck(const CheckOptions& opt) {
    Report rep;
    rep.deck = opt.deck;
    Deck d;
    int model_junctions = 0, model_channels = 0;   // a model's network: its capacity
    std::string stream_text, stream_error;           // a deck read once (read_once)
    bool streamed = false;
    std::optional<ModelRun> model;
    if (is_model_path(opt.deck)) {
        // A model description: its own refusals (file, TOML line or CSV row
        // and column) come first; its card part is then checked as a deck,
        // with the capacity of its network.
        ModelRun& m = model.emplace();
        try {
            std::error_code ec;
            if (!fs::is_regular_file(opt.deck, ec))
                stop_run(Exit::InputError, "rivnet: the input data set " + opt.deck + " does not exist or cannot be read");
            d.deck = card_file_from_text(opt.deck, read_model(opt.deck, m));
        } catch (const RunStop& e) {
            rep.findings.push_back({Severity::Refusal, "", 0, 0, 0, "", e.what(), "model"});
            rep.complete = false;
            rep.stopped_because = "the model description cannot be read";
            rep.first_of_run = e.what();
            return rep;
        }
        model_junctions = static_cast<int>(m.junction_id.size()) - 1;
        model_channels = static_cast<int>(m.channel_id.size()) - 1;
        // The model's own boundaries and inflows drive the network too.
        for (const ModelBoundary& b : m.boundaries) d.model_driven.push_back(b.junction);
        for (const ModelFlow& f : m.flows)
            if (f.sign < 0) {
                d.model_driven.push_back(f.junction);
                d.model_inflow = true;
            }
    } else if (read_once(opt.deck, opt.stream_wait, stream_text, stream_error)) {
        if (!stream_error.empty()) {
            stream_error = "rivnet: the input data set " + opt.deck + " " + stream_error;
            rep.findings.push_back({Severity::Refusal, "", 0, 0, 0, "", stream_error, "no-deck"});
            rep.complete = false;
            rep.stopped_because = "the deck cannot be read";
            rep.first_of_run = stream_error;
            return rep;
        }
        streamed = true;
        d.deck = card_file_from_text(opt.deck, stream_text);
    } else {
        d.deck = load_card_file(opt.deck);
    }
    if (opt.max_junctions > 0) d.max_junctions = opt.max_junctions;
    if (opt.max_channels > 0) d.max_channels = opt.max_channels;
    d.max_junctions = std::max(d.max_junctions, model_junctions);
    d.max_channels = std::max(d.max_channels, model_channels);
    d.strict = opt.strict;
    d.stream_wait = opt.stream_wait;
    if (!d.deck.readable()) {
        rep.findings.push_back({Severity::Refusal, "", 0, 0, 0, "",
                                "rivnet: the input data set " + opt.deck + " does not exist or cannot be read",
                                "no-deck"});
        rep.complete = false;
        rep.stopped_because = "the deck cannot be read";
        rep.first_of_run = rep.findings.front().message;
        return rep;
    }
    Reader(rep, d).read_all(opt.restart_from);
    if (model) name_model_places(rep, *model, 0);
    refuse_self_overwrite(rep, opt.deck);

    // The run's own first refusal must be the check's first.
    StartStability start;
    if (d.restart_streamed && !d.restart.readable()) {
        // A stream is read once: the run's reader would wait for it again.
        rep.first_of_run = d.restart.open_error;
    } else {
        rep.first_of_run = first_stop_of_run(opt.deck, streamed ? &stream_text : nullptr, opt.restart_from,
                                             d.restart_streamed ? &d.restart_text : nullptr, opt, start);
    }
    const Finding* first = nullptr;
    for (const Finding& f : rep.findings)
        if (f.severity == Severity::Refusal) {
            first = &f;
            break;
        }
    if (rep.first_of_run.empty()) {
        rep.first_matches = first == nullptr;
    } else {
        const Located run = locate(rep.first_of_run);
        rep.first_matches = first && (same_problem(*first, run) || first->code == "self-overwrite");
        if (!rep.first_matches)
            rep.findings.insert(rep.findings.begin(),
                                {Severity::Refusal, run.file, run.line, 0, 0, "", run.reason, "run"});
    }
    const std::size_t before_advice = rep.findings.size();
    advise(rep, d, rep.first_of_run.empty() ? &start : nullptr);
    if (model) name_model_places(rep, *model, before_advice);
    return rep;
}

int check_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    CheckOptions opt;
    bool have_deck = false;
    auto usage_error = [&](const std::string& why) {
        std::fprintf(err, "rivnet check: %s\n%s", why.c_str(), USAGE);
        return 64;
    };
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (!options_done && (a == "-h" || a == "--help")) {
            std::fputs(USAGE, out);
            return 0;
        } else if (!options_done && a == "--json") {
            opt.json = true;
        } else if (!options_done && a == "--strict") {
            opt.strict = true;
        } else if (!options_done && a == "--restart-from") {
            if (i + 1 >= argc || !*argv[i + 1]) return usage_error("--restart-from needs a file name");
            opt.restart_from = argv[++i];
        } else if (!options_done && a.starts_with("--restart-from=")) {
            opt.restart_from = std::string(a.substr(std::strlen("--restart-from=")));
            if (opt.restart_from.empty()) return usage_error("--restart-from needs a file name");
        } else if (!options_done && (a == "--max-junctions" || a == "--max-channels")) {
            int n = 0;
            const char* v = i + 1 < argc ? argv[++i] : "";
            const auto [end, ec] = std::from_chars(v, v + std::strlen(v), n);
            if (ec != std::errc() || *end || n < 1 || n > MAX_CAPACITY)
                return usage_error(std::string(a) + " takes a number from 1 to 99999");
            (a == "--max-junctions" ? opt.max_junctions : opt.max_channels) = n;
        } else if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a.size() > 1 && a.front() == '-') {
            return usage_error("unknown option " + std::string(a));
        } else {
            if (have_deck) return usage_error("more than one deck given");
            have_deck = true;
            opt.deck = std::string(a);
        }
    }
    if (!have_deck || opt.deck.empty()) return usage_error("no deck given");
    const Report rep = check_deck(opt);
    if (opt.json) print_json(rep, out);
    else print_text(rep, out);
    std::fflush(out);
    return rep.refusals() > 0 ? 2 : rep.stop_predicted ? 1 : 0;
}

}  // namespace rivnet::check
