// The check of a deck against the run of the same deck: `rivnet check`
// must report, as its first problem, the one the run stops at.
#pragma once

#include <gtest/gtest.h>

#include "check/check.h"
#include "tests/harness.h"

namespace rivnet::test {

// Checks DECK.DAT of a finished run_deck (its restart input, if any, is
// RESTART.INP beside it, as the run looked for it).
inline check::Report check_of(const DeckRun& run) {
    check::CheckOptions opt;
    opt.deck = (run.dir / "DECK.DAT").string();
    opt.restart_from = run.dir.string() + "/RESTART.INP";
    return check::check_deck(opt);
}

inline const check::Finding* first_refusal(const check::Report& rep) {
    for (const auto& f : rep.findings)
        if (f.severity == check::Severity::Refusal) return &f;
    return nullptr;
}

// The run stopped with a refusal: the check's first refusal is the same
// problem (same file, line and reason), found by the check's own reader.
inline void expect_check_agrees(const DeckRun& run) {
    std::string stop = run.err;
    while (!stop.empty() && stop.back() == '\n') stop.pop_back();
    const check::Report rep = check_of(run);
    EXPECT_TRUE(rep.first_matches) << "the check's own reader disagrees with the run: " << rep.first_of_run;
    const check::Finding* first = first_refusal(rep);
    ASSERT_NE(first, nullptr) << "no refusal found; the run said: " << stop;
    EXPECT_TRUE(check::is_stop_message_of(*first, stop))
        << "check: " << check::finding_text(*first) << "\nrun:   " << stop;
}

}  // namespace rivnet::test
