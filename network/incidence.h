// Channel lists that disagree with the channel ends.
//
// A junction knows its channels through its card's list (JCHAN, up to the
// first 0), a channel its junctions through its card's two ends (JEND). The
// run keeps both as read: a junction's balance walks its list and takes each
// channel's sign from the channel's ends. Where the two disagree the run
// still does exactly that, and says so:
//   - a listed channel neither of whose ends is the junction contributes
//     nothing to it (a junction that lists only such channels keeps its
//     head: an inert junction);
//   - a channel end whose junction does not list the channel leaves that
//     junction's balance: its flow there leaves (or enters) the network;
//   - a channel listed twice at one of its ends counts twice there.
// The set-up writes one warning for each case (or, strict, refuses the
// first), `rivnet check` lists the same warnings, and the continuity
// account counts what these channel ends took out of or put into the
// network.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rivnet {

struct ListCase {
    enum class Kind { Far, Unlisted, Twice };
    Kind kind = Kind::Far;
    int junction = 0;
    int channel = 0;
    int end1 = 0, end2 = 0;   // the channel's ends as on its card
    int slot = 0;             // Far, Twice: slot of the junction's list (1-10); Unlisted: the end (1, 2)
    bool boundary = false;    // the junction is a seaward boundary (its head is imposed)

    // "junction 5, channel entering it (slot 1)" or "channel 5, junction at one end"
    std::string field() const;
    // What the run will do, in words.
    std::string message() const;
    // The card's columns of the field.
    int first_column() const;
    int last_column() const;
    // A short name of the kind ("not-touching", "not-listed", "listed-twice").
    const char* code() const;
    // The junction card (Far, Twice) or the channel card (Unlisted).
    bool on_junction_card() const { return kind != Kind::Unlisted; }
};

// Every case of a network of `nj` junctions and `nc` channels, junction
// cards first (slot order), then channel cards (end order). `jchan(j, k)`
// is slot k of junction j's list and `jend(n, e)` end e of channel n as on
// the cards, -1 where unknown (an unreadable field); junctions below
// `jfirst` are seaward boundaries. Numbers out of range are left to the
// readers' own refusals.
std::vector<ListCase> list_cases(int nj, int nc, int jfirst, const std::function<int(int, int)>& jchan,
                                 const std::function<int(int, int)>& jend);

}  // namespace rivnet
