// A fixture that runs the input readers directly on a Run (the decks come
// from deck_builder.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deck_builder.h"
#include "harness.h"
#include "network/input.h"

namespace rivnet::test::net {

using rivnet::test::sp;
using rivnet::test::control;
using rivnet::test::output;
using rivnet::test::summary;
using rivnet::test::junction;
using rivnet::test::channel;
using rivnet::test::Deck;

// One run of the input readers on a deck written to DECK.DAT (and, when
// given, a restart input RESTART.INP) in a fresh directory.
struct Reading {
    std::filesystem::path dir;
    Run r;
    bool stopped = false;
    Exit code = Exit::Completed;
    std::string message;
    bool closed = false;

    explicit Reading(const std::vector<std::string>& deck, const std::vector<std::string>& restart = {}) {
        dir = fresh_dir("network");
        std::string text;
        for (const auto& l : deck) text += l + "\r\n";
        write_file(dir / "DECK.DAT", text);
        if (!restart.empty()) {
            std::string rt;
            for (const auto& l : restart) rt += l + "\r\n";
            write_file(dir / "RESTART.INP", rt);
        }
        r.opt.quiet = true;
        r.opt.work_dir = dir.string();
        r.io.set_quiet(true);
        r.io.open(U_DECK, (dir / "DECK.DAT").string(), Status::Old, Form::Text);
        r.io.open(U_LISTING, (dir / "DECK.OUT").string(), Status::Unknown, Form::Text);
    }
    explicit Reading(const Deck& d, const std::vector<std::string>& restart = {}) : Reading(d.lines(), restart) {}

    // Runs `step` (a reader), recording a stop. True when it completed.
    bool attempt(const std::function<void(Run&)>& step) {
        if (stopped) return false;
        try {
            step(r);
            return true;
        } catch (const RunStop& e) {
            stopped = true;
            code = e.code;
            message = e.what();
            return false;
        }
    }
    // The three input groups of this subsystem, in deck order.
    bool all() {
        return attempt(read_run_control) && attempt(read_network) && attempt(read_flows);
    }
    std::string listing_text() {
        if (!closed) r.io.close_all(!stopped);
        closed = true;
        return read_file(dir / "DECK.OUT");
    }
    std::vector<std::string> listing() { return records(listing_text()); }
};

}  // namespace rivnet::test::net
