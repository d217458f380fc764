// Layouts whose integer fields grow for numbers wider than the field.
//
// Some records give a junction or channel number three or four columns,
// enough for the program's own capacity of 200 but not for a larger network
// chosen for the run. Such a number is written in a field just wide enough
// for it; the blanks just before the field (an nX) give up the columns it
// needs, keeping at least one, so that what follows stays in its columns.
// A record whose numbers fit is written by the layout as it stands.
//
//     static const WideningLayout L_ECHO("(27X,I3,9X,F8.4,9X,F10.0,7X,10I6)");
//     Writer w = r.io.write(U_LISTING, L_ECHO.fitting({number}));
//
// The values given to fitting() belong, in order, to the layout's integer
// fields without a repeat count (I3, not 10I6); a value of 0 always fits, so
// a caller passes 0 for a number it does not want widened.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/layout.h"

namespace rivnet {

// Columns of the integer v written in an I field: its digits and a sign.
int int_columns(long long v);
// Columns of the real v written in an F field with d decimals (0 when it
// is infinite or not a number).
int fixed_columns(float v, int d);

// v when it is the number of one of `count` items (1..count), else 0: the
// value to give fitting() for a number read from a card, so that a number
// the network does not have is shown as the layout shows it.
inline long long numbered(long long v, long long count) { return v >= 1 && v <= count ? v : 0; }

// The layout compiled from `text`, compiled once per distinct text and kept
// for the life of the program (for the few records whose layout is made for
// a number too wide for its usual field); safe from several threads.
const Layout& layout_of(const std::string& text);

// Columns the blanks before a field may give up to a number that needs
// `need` columns in a field of `w`, the run of `blanks` blanks keeping one:
// the extra columns the field gets (0 when it fits).
inline int columns_taken(int need, int w, int blanks) {
    if (need <= w) return 0;
    const int extra = need - w;
    return extra < blanks - 1 ? extra : blanks - 1;
}

class WideningLayout {
public:
    explicit WideningLayout(std::string_view text);

    // The layout as it stands.
    const Layout& layout() const { return base_; }
    // The layout for these values of the plain integer fields: the layout as
    // it stands when each fits, else one whose fields are just wide enough.
    // Widened layouts are compiled once and kept; safe from several threads.
    const Layout& fitting(std::initializer_list<long long> values) const;

private:
    Layout base_;
    std::vector<int> fields_;   // op index of each plain integer field
    mutable std::mutex m_;
    mutable std::map<std::vector<int>, std::unique_ptr<Layout>> widened_;
};

}  // namespace rivnet
