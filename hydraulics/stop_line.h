// The lines the hydraulic subsystem writes just before it stops a run: a
// literal text around one or two integer fields. One definition gives both
// the listing record (through a compiled layout) and the same text for
// standard error, so the two cannot drift apart.
#pragma once

#include <string>
#include <string_view>

#include "driver/run.h"

namespace rivnet {

class StopLine {
public:
    // `head` is the layout's opening before the text ("" or "1H1///10X,").
    StopLine(std::string_view head, std::string_view t0, int w1, std::string_view t1,
             int w2 = 0, std::string_view t2 = {})
        : t0_(t0), t1_(t1), t2_(t2), w1_(w1), w2_(w2),
          layout_(layout_text(head, t0, w1, t1, w2, t2)) {}

    // Writes the line on the listing, then stops the run with its text.
    [[noreturn]] void stop(Run& r, Exit code, int v1, int v2 = 0) const {
        {
            Writer w = r.io.write(U_LISTING, layout_);
            w << v1;
            if (w2_ > 0) w << v2;
            w.done();
        }
        std::string m = t0_ + field(v1, w1_) + t1_;
        if (w2_ > 0) m += field(v2, w2_) + t2_;
        stop_run(code, m, false);
    }

private:
    static std::string layout_text(std::string_view head, std::string_view t0, int w1,
                                   std::string_view t1, int w2, std::string_view t2) {
        std::string s = "(" + std::string(head) + "'" + std::string(t0) + "',I" +
                        std::to_string(w1) + ",'" + std::string(t1) + "'";
        if (w2 > 0) s += ",I" + std::to_string(w2) + ",'" + std::string(t2) + "'";
        return s + ")";
    }
    // The integer as an Iw field shows it: right-justified, asterisks when too wide.
    static std::string field(int v, int w) {
        std::string t = std::to_string(v);
        if (static_cast<int>(t.size()) > w) return std::string(w, '*');
        return std::string(w - t.size(), ' ') + t;
    }
    std::string t0_, t1_, t2_;
    int w1_, w2_;
    Layout layout_;
};

}  // namespace rivnet
